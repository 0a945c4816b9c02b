/*
 * Lays out the function table and media record that the firmware shares with the loader, so member
 * order and width are a binary contract. A caller hands the protocol pointer back as This and
 * takes MediaId and BlockSize from Media for its transfers.
 */
#ifndef KELVO_UEFI_BLOCK_IO_H
#define KELVO_UEFI_BLOCK_IO_H

// EFI_BLOCK_IO_PROTOCOL: a disk, or a partition of one, read and written in
// whole blocks.

#include <efi/uefi/types.h>

#define EFI_BLOCK_IO_PROTOCOL_GUID \
	{ 0x964e5b21, 0x6459, 0x11d2, \
		{ 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } }

struct EFI_BLOCK_IO_PROTOCOL;

struct EFI_BLOCK_IO_MEDIA {
	UINT32 MediaId;
	BOOLEAN RemovableMedia;
	BOOLEAN MediaPresent;
	BOOLEAN LogicalPartition;
	BOOLEAN ReadOnly;
	BOOLEAN WriteCaching;
	// The flags end at byte 9, so three bytes of padding precede this field and put it at 12.
	UINT32 BlockSize;
	UINT32 IoAlign;
	// An inclusive address: the device has LastBlock + 1 blocks.
	EFI_LBA LastBlock;
	// from revision 2 on
	EFI_LBA LowestAlignedLba;
	UINT32 LogicalBlocksPerPhysicalBlock;
	// from revision 3 on
	UINT32 OptimalTransferLengthGranularity;
};

typedef EFI_STATUS (EFIAPI* EFI_BLOCK_RESET)(EFI_BLOCK_IO_PROTOCOL* This,
	BOOLEAN ExtendedVerification);
// BufferSize counts bytes and must be a multiple of BlockSize: 4096 bytes at 512 per block read 8
// blocks.
typedef EFI_STATUS (EFIAPI* EFI_BLOCK_READ)(EFI_BLOCK_IO_PROTOCOL* This,
	UINT32 MediaId, EFI_LBA LBA, UINTN BufferSize, VOID* Buffer);
typedef EFI_STATUS (EFIAPI* EFI_BLOCK_WRITE)(EFI_BLOCK_IO_PROTOCOL* This,
	UINT32 MediaId, EFI_LBA LBA, UINTN BufferSize, VOID* Buffer);
typedef EFI_STATUS (EFIAPI* EFI_BLOCK_FLUSH)(EFI_BLOCK_IO_PROTOCOL* This);

struct EFI_BLOCK_IO_PROTOCOL {
	UINT64 Revision;
	EFI_BLOCK_IO_MEDIA* Media;
	EFI_BLOCK_RESET Reset;
	EFI_BLOCK_READ ReadBlocks;
	EFI_BLOCK_WRITE WriteBlocks;
	EFI_BLOCK_FLUSH FlushBlocks;
};

typedef EFI_BLOCK_IO_PROTOCOL efi_block_io_protocol;

static_assert(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, BlockSize) == 12,
	"EFI_BLOCK_IO_MEDIA.BlockSize is at 12");
static_assert(__builtin_offsetof(EFI_BLOCK_IO_MEDIA, LastBlock) == 24,
	"EFI_BLOCK_IO_MEDIA.LastBlock is at 24");
static_assert(__builtin_offsetof(EFI_BLOCK_IO_PROTOCOL, ReadBlocks) == 24,
	"EFI_BLOCK_IO_PROTOCOL.ReadBlocks is at 24");

#endif
