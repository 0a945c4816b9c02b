/*
 * Lays out in C++ the binary interface through which the loader lists display modes, switches
 * between them and finds the frame buffer. A caller locates the protocol by its GUID, passes
 * QueryMode the numbers below Mode->MaxMode, hands one to SetMode and then reads Mode again, since
 * the frame buffer it describes belongs to the mode in use.
 */
#ifndef KELVO_UEFI_GRAPHICS_OUTPUT_H
#define KELVO_UEFI_GRAPHICS_OUTPUT_H

// EFI_GRAPHICS_OUTPUT_PROTOCOL: the display's modes and its linear frame
// buffer.

#include <efi/uefi/types.h>

#define EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID \
	{ 0x9042a9de, 0x23dc, 0x4a38, \
		{ 0x96, 0xfb, 0x7a, 0xde, 0xd0, 0x80, 0x51, 0x6a } }

struct EFI_GRAPHICS_OUTPUT_PROTOCOL;

// Meaningful only with PixelBitMask; the loader accepts just 0xff0000, 0xff00, 0xff and 0, which
// it draws as 24-bit pixels.
struct EFI_PIXEL_BITMASK {
	UINT32 RedMask;
	UINT32 GreenMask;
	UINT32 BlueMask;
	UINT32 ReservedMask;
};

// The firmware supplies these values as numbers, so their order must not change.
enum EFI_GRAPHICS_PIXEL_FORMAT {
	PixelRedGreenBlueReserved8BitPerColor,
	PixelBlueGreenRedReserved8BitPerColor,
	PixelBitMask,
	PixelBltOnly,
	PixelFormatMax
};

struct EFI_GRAPHICS_OUTPUT_MODE_INFORMATION {
	UINT32 Version;
	UINT32 HorizontalResolution;
	UINT32 VerticalResolution;
	EFI_GRAPHICS_PIXEL_FORMAT PixelFormat;
	EFI_PIXEL_BITMASK PixelInformation;
	// Row stride in pixels, which may exceed the visible width: 1376 at 4 bytes each makes rows of
	// 5504 bytes, even if only 1366 are shown.
	UINT32 PixelsPerScanLine;
};

struct EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE {
	UINT32 MaxMode;
	UINT32 Mode;
	EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* Info;
	UINTN SizeOfInfo;
	EFI_PHYSICAL_ADDRESS FrameBufferBase;
	UINTN FrameBufferSize;
};

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL {
	UINT8 Blue;
	UINT8 Green;
	UINT8 Red;
	UINT8 Reserved;
};

enum EFI_GRAPHICS_OUTPUT_BLT_OPERATION {
	EfiBltVideoFill,
	EfiBltVideoToBltBuffer,
	EfiBltBufferToVideo,
	EfiBltVideoToVideo,
	EfiGraphicsOutputBltOperationMax
};

// QueryMode hands out a record allocated from pool memory, which the
// caller frees with FreePool.
typedef EFI_STATUS (EFIAPI* EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE)(
	EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber, UINTN* SizeOfInfo,
	EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** Info);
typedef EFI_STATUS (EFIAPI* EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE)(
	EFI_GRAPHICS_OUTPUT_PROTOCOL* This, UINT32 ModeNumber);
typedef EFI_STATUS (EFIAPI* EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT)(
	EFI_GRAPHICS_OUTPUT_PROTOCOL* This, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* BltBuffer,
	EFI_GRAPHICS_OUTPUT_BLT_OPERATION BltOperation, UINTN SourceX,
	UINTN SourceY, UINTN DestinationX, UINTN DestinationY, UINTN Width,
	UINTN Height, UINTN Delta);

// The firmware fills this table, so members are found by position and must keep their order.
struct EFI_GRAPHICS_OUTPUT_PROTOCOL {
	EFI_GRAPHICS_OUTPUT_PROTOCOL_QUERY_MODE QueryMode;
	EFI_GRAPHICS_OUTPUT_PROTOCOL_SET_MODE SetMode;
	EFI_GRAPHICS_OUTPUT_PROTOCOL_BLT Blt;
	EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE* Mode;
};

static_assert(sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) == 36,
	"EFI_GRAPHICS_OUTPUT_MODE_INFORMATION is 36 bytes");
// Two 4-byte fields and four 8-byte ones, which holds only with 64-bit pointers.
static_assert(sizeof(EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE) == 40,
	"EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE is 40 bytes");

#endif
