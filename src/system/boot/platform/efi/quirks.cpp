// Firmware quirks applied just before the hand-off.

#include "quirks.h"

#include <boot/platform.h>

#include "efi_platform.h"
#include "uefi/protocols/apple_set_os.h"

// Looks up the set-OS protocol through the boot services and, where it is found, reports an OS
// version and vendor to the firmware. A missing protocol or a refused call does not stop the
// hand-off.
static EFI_GUID sAppleSetOSProtocolGUID = EFI_APPLE_SET_OS_PROTOCOL_GUID;

static const char* const kAppleOSVersion = "Mac OS X 10.9";
static const char* const kAppleOSVendor = "Apple Inc.";


// Protocol version 0 knows only the vendor call.
static void
quirks_fake_apple()
{
	EFI_APPLE_SET_OS_PROTOCOL* setOS = NULL;
	if (kBootServices->LocateProtocol(&sAppleSetOSProtocolGUID, NULL,
			(void**)&setOS) != EFI_SUCCESS || setOS == NULL) {
		return;
	}

	dprintf("Located Apple set_os protocol, applying EFI Apple Quirks...\n");
	// With version 0 the version call is skipped; otherwise a failed version call also skips the
	// vendor call.
	if ((setOS->Version != 0
			&& EFI_ERROR(setOS->SetOsVersion(kAppleOSVersion)))
		|| EFI_ERROR(setOS->SetOsVendor(kAppleOSVendor))) {
		dprintf("%s: unable to set os version!\n", "quirks_fake_apple");
	}
}


void
quirks_init()
{
	quirks_fake_apple();
}
