// The firmware's graphics output protocol: the usable modes, the one to
// switch to (the largest, the menu's choice or the "vesa" settings), the
// frame buffer the kernel receives, and the monitor's EDID.

#include "video.h"

#include <boot/driver_settings.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <generic/video_mode_list.h>

#include "edid.h"
#include "efi_platform.h"
#include "uefi/protocols/edid_active.h"
#include "uefi/protocols/graphics_output.h"
#include "video_splash.h"

static EFI_GUID sGraphicsOutputGuid = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
static EFI_GUID sEdidActiveGuid = EFI_EDID_ACTIVE_PROTOCOL_GUID;

static EFI_GRAPHICS_OUTPUT_PROTOCOL* sGraphicsOutput = NULL;
static machine_video_modes sModeList;
static uint32 sGraphicsMode = 0;
static bool sModeChosen = false;
static bool sSettingsLoaded = false;

namespace {

// frame_buffer's width and height are 16-bit.
const uint32 kMaxResolution = 0xffff;
// A firmware's mode count is believed only this far: querying billions of
// mode numbers would never end.
const uint32 kMaxModeNumbers = 1024;

struct mode_layout {
	uint32 width;
	uint32 height;
	uint32 depth;
	uint32 bytesPerRow;
};


bool
is_plain_24_bit(const EFI_PIXEL_BITMASK& masks)
{
	return masks.RedMask == 0xff0000 && masks.GreenMask == 0xff00
		&& masks.BlueMask == 0xff && masks.ReservedMask == 0;
}


// Whether the firmware's description is one of a linear frame buffer the
// loader can draw on and the kernel's record can describe: 32-bit pixels,
// or 24-bit ones in blue-green-red order, rows at least as long as the
// width and the size within the record's fields.
bool
usable_layout(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info,
	UINTN infoSize, mode_layout& layout)
{
	if (info == NULL || infoSize < sizeof(*info))
		return false;
	switch (info->PixelFormat) {
		case PixelRedGreenBlueReserved8BitPerColor:
		case PixelBlueGreenRedReserved8BitPerColor:
			layout.depth = 32;
			break;
		case PixelBitMask:
			if (!is_plain_24_bit(info->PixelInformation))
				return false;
			layout.depth = 24;
			break;
		default:
			return false;
	}
	layout.width = info->HorizontalResolution;
	layout.height = info->VerticalResolution;
	if (layout.width == 0 || layout.width > kMaxResolution
		|| layout.height == 0 || layout.height > kMaxResolution
		|| info->PixelsPerScanLine < layout.width) {
		return false;
	}
	uint64 bytesPerRow = (uint64)info->PixelsPerScanLine * layout.depth / 8;
	if (bytesPerRow > 0xffffffffULL)
		return false;
	layout.bytesPerRow = bytesPerRow;
	return true;
}


bool
query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* output, uint32 number,
	mode_layout& layout)
{
	UINTN size = 0;
	EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info = NULL;
	if (output->QueryMode(output, number, &size, &info) != EFI_SUCCESS)
		return false;
	bool usable = usable_layout(info, size, layout);
	if (info != NULL)
		kBootServices->FreePool(info);
	return usable;
}


// Lists the usable modes and takes the largest as the one to use; false
// when there is none.
bool
list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* output)
{
	if (output->Mode == NULL)
		return false;
	uint32 count = output->Mode->MaxMode;
	if (count > kMaxModeNumbers)
		count = kMaxModeNumbers;

	machine_video_mode largest = {};
	bool found = false;
	for (uint32 number = 0; number < count; number++) {
		mode_layout layout;
		if (!query_mode(output, number, layout))
			continue;
		machine_video_mode mode = { number, layout.width, layout.height,
			layout.depth };
		video_mode_list_insert(sModeList, mode);
		if (!found || video_mode_outranks(mode, largest)) {
			largest = mode;
			found = true;
		}
	}
	if (!found)
		return false;
	sGraphicsMode = largest.number;
	// the later of two equal modes is not listed: its equal is marked
	sModeList.current = video_mode_list_find(sModeList, largest);
	return true;
}


void
load_edid()
{
	EFI_EDID_ACTIVE_PROTOCOL* edid = NULL;
	if (kBootServices->LocateProtocol(&sEdidActiveGuid, NULL, (void**)&edid)
			!= EFI_SUCCESS || edid == NULL) {
		return;
	}
	if (edid->SizeOfEdid == 0 || edid->Edid == NULL)
		return;

	decoded_edid* info = (decoded_edid*)kernel_args_malloc(
		sizeof(decoded_edid), 8);
	if (info == NULL)
		return;
	// a record of zeroes would tell the kernel of a monitor without modes
	if (edid_decode(info, edid->Edid, edid->SizeOfEdid) != STATUS_OK) {
		kernel_args_free(info);
		return;
	}
	gKernelArgs.edid_data = info;
}


// The first "mode" setting that matches a listed mode picks it.
void
apply_vesa_settings()
{
	void* settings = load_driver_settings("vesa");
	if (settings == NULL)
		return;
	sSettingsLoaded = true;
	int32 index = video_mode_list_from_settings(sModeList, settings);
	if (index >= 0) {
		sGraphicsMode = sModeList.modes[index].number;
		sModeList.current = index;
	}
	unload_driver_settings(settings);
}


// The kernel's record of the mode in use. A mode the loader cannot
// describe leaves the record disabled, and a frame buffer smaller than its
// rows is described by the rows it holds, so that nothing draws beyond it.
void
fill_frame_buffer(const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* mode)
{
	frame_buffer_info& frameBuffer = gKernelArgs.frame_buffer;
	frameBuffer = {};
	mode_layout layout;
	if (mode == NULL || !usable_layout(mode->Info, mode->SizeOfInfo, layout)
		|| mode->FrameBufferBase == 0) {
		dprintf("efi: the graphics mode in use cannot be described\n");
		return;
	}
	uint64 rows = mode->FrameBufferSize / layout.bytesPerRow;
	if (rows == 0) {
		dprintf("efi: the frame buffer holds no row\n");
		return;
	}
	if (rows < layout.height) {
		dprintf("efi: the frame buffer holds %lu of %u rows\n",
			(unsigned long)rows, (unsigned)layout.height);
		layout.height = rows;
	}
	frameBuffer.base = mode->FrameBufferBase;
	frameBuffer.size = mode->FrameBufferSize;
	frameBuffer.width = layout.width;
	frameBuffer.height = layout.height;
	frameBuffer.depth = layout.depth;
	frameBuffer.bytes_per_row = layout.bytesPerRow;
	frameBuffer.enabled = true;
}

}	// namespace


status_code
platform_init_video()
{
	video_mode_list_init(sModeList);
	gKernelArgs.video_modes = NULL;
	gKernelArgs.video_modes_size = 0;
	gKernelArgs.edid_data = NULL;
	sGraphicsOutput = NULL;

	EFI_GRAPHICS_OUTPUT_PROTOCOL* output = NULL;
	if (kBootServices->LocateProtocol(&sGraphicsOutputGuid, NULL,
			(void**)&output) != EFI_SUCCESS || output == NULL) {
		dprintf("GOP protocol not found\n");
		gKernelArgs.frame_buffer.enabled = false;
		return STATUS_ERROR;
	}
	if (!list_modes(output)) {
		dprintf("efi: no usable graphics mode\n");
		gKernelArgs.frame_buffer.enabled = false;
		return STATUS_ERROR;
	}

	sGraphicsOutput = output;
	gKernelArgs.frame_buffer.enabled = true;
	sModeChosen = false;
	sSettingsLoaded = false;
	load_edid();
	return STATUS_OK;
}


void
platform_switch_to_logo()
{
	if (sGraphicsOutput == NULL || !gKernelArgs.frame_buffer.enabled)
		return;
	if (!sModeChosen && !sSettingsLoaded)
		apply_vesa_settings();

	// a failure leaves the mode as it was, which the record then describes
	sGraphicsOutput->SetMode(sGraphicsOutput, sGraphicsMode);
	fill_frame_buffer(sGraphicsOutput->Mode);
	video_display_splash(gKernelArgs.frame_buffer.base);
}


const machine_video_modes&
video_mode_list()
{
	return sModeList;
}


bool
video_mode_hook(Menu* menu, MenuItem* item)
{
	int64 mode = machine_chosen_video_mode(item);
	if (mode < 0)
		return true;
	sGraphicsMode = mode;
	sModeChosen = true;
	sModeList.current = video_mode_list_find_number(sModeList, mode);
	return true;
}
