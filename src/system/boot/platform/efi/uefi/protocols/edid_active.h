#ifndef KELVO_UEFI_EDID_ACTIVE_H
#define KELVO_UEFI_EDID_ACTIVE_H

// EFI_EDID_ACTIVE_PROTOCOL: the EDID blocks of the display in use, as the
// firmware read them (SizeOfEdid 0 and a null Edid when there are none).

#include <efi/uefi/types.h>

#define EFI_EDID_ACTIVE_PROTOCOL_GUID \
	{ 0xbd8c1056, 0x9f36, 0x44ec, \
		{ 0x92, 0xa8, 0xa6, 0x33, 0x7f, 0x81, 0x79, 0x86 } }

struct EFI_EDID_ACTIVE_PROTOCOL {
	UINT32 SizeOfEdid;
	UINT8* Edid;
};

#endif
