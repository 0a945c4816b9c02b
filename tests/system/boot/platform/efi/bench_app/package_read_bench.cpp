// The yardstick of the boot-time benchmark: a minimal EFI application that
// does only what any loader of the system package must do, reading the
// package's bytes from the disk through Block I/O, as the loader does, and
// decompressing every chunk of its heap. It prints a first and a last line
// on the firmware's serial line, between which the benchmark measures, and
// then switches the machine off.
//
// Where the package lies on the disk is patched into sPackage by the
// benchmark, which finds the file in the disk image it builds.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>
#include <efi/uefi/protocols/block_io.h>
#include <efi/uefi/protocols/serial_io.h>
#include <efi/uefi/system_table.h>

#include <zlib.h>
#include <zstd.h>

#include "bump_allocator.h"

namespace {

const size_t kChunkSize = 65536;
const size_t kHeaderSize = 80;
// the decompressors' contexts and two chunk buffers fit easily
const size_t kWorkMemory = 4 * 1024 * 1024;

enum {
	kCompressionNone = 0,
	kCompressionZlib = 1,
	kCompressionZstd = 2,
};

// Found and rewritten by the benchmark: the marker, then the disk offset
// and size of the package file in bytes.
struct package_location {
	char marker[16];
	uint64 diskOffset;
	uint64 size;
};

}	// namespace

extern "C" {
__attribute__((used)) package_location sPackage
	= { "kelvo-bench-pkg", 0, 0 };
}

namespace {

EFI_SYSTEM_TABLE* sSystemTable;
EFI_SERIAL_IO_PROTOCOL* sSerial;
EFI_GUID sSerialIOGUID = EFI_SERIAL_IO_PROTOCOL_GUID;
EFI_GUID sBlockIOGUID = EFI_BLOCK_IO_PROTOCOL_GUID;


void
put_line(const char* text)
{
	if (sSerial == NULL)
		return;
	UINTN length = strlen(text);
	sSerial->Write(sSerial, &length, (void*)text);
}


__attribute__((noreturn)) void
power_off()
{
	sSystemTable->RuntimeServices->ResetSystem(EfiResetShutdown, EFI_SUCCESS,
		0, NULL);
	for (;;)
		;
}


__attribute__((noreturn)) void
fail(const char* what)
{
	char line[160];
	snprintf(line, sizeof(line), "package-read-bench: failed: %s\n", what);
	put_line(line);
	power_off();
}


void*
allocate_pages(size_t size)
{
	EFI_PHYSICAL_ADDRESS address = 0;
	if (sSystemTable->BootServices->AllocatePages(AllocateAnyPages,
			EfiLoaderData, (size + 4095) / 4096, &address) != EFI_SUCCESS) {
		fail("no memory");
	}
	return (void*)(addr_t)address;
}


// The whole disk the firmware lists first, as the loader's boot-volume
// search sees it: present, not a partition.
EFI_BLOCK_IO_PROTOCOL*
find_disk()
{
	EFI_BOOT_SERVICES* services = sSystemTable->BootServices;
	UINTN size = 0;
	if (services->LocateHandle(ByProtocol, &sBlockIOGUID, NULL, &size, NULL)
			!= EFI_BUFFER_TOO_SMALL) {
		fail("no block devices");
	}
	EFI_HANDLE* handles = (EFI_HANDLE*)malloc(size);
	if (handles == NULL || services->LocateHandle(ByProtocol, &sBlockIOGUID,
			NULL, &size, handles) != EFI_SUCCESS) {
		fail("no block devices");
	}
	for (UINTN i = 0; i < size / sizeof(EFI_HANDLE); i++) {
		EFI_BLOCK_IO_PROTOCOL* blockIO = NULL;
		if (services->HandleProtocol(handles[i], &sBlockIOGUID,
				(void**)&blockIO) != EFI_SUCCESS || blockIO == NULL) {
			continue;
		}
		if (blockIO->Media->MediaPresent && !blockIO->Media->LogicalPartition)
			return blockIO;
	}
	fail("no disk");
}


// The blocks holding the package, in one request; returns where the
// package's first byte landed.
const uint8*
read_package(EFI_BLOCK_IO_PROTOCOL* disk, uint64 offset, uint64 size)
{
	uint32 blockSize = disk->Media->BlockSize;
	uint64 first = offset / blockSize;
	uint64 end = (offset + size + blockSize - 1) / blockSize;
	size_t length = (end - first) * blockSize;
	uint8* buffer = (uint8*)allocate_pages(length);
	if (disk->ReadBlocks(disk, disk->Media->MediaId, first, length, buffer)
			!= EFI_SUCCESS) {
		fail("read error");
	}
	return buffer + (offset - first * blockSize);
}


uint64
big_endian(const uint8* bytes, int count)
{
	uint64 value = 0;
	for (int i = 0; i < count; i++)
		value = value << 8 | bytes[i];
	return value;
}


void
decompress_chunk(uint16 compression, const uint8* stored, size_t storedSize,
	uint8* output, size_t size)
{
	if (storedSize == size) {
		memcpy(output, stored, size);
		return;
	}
	size_t produced = 0;
	if (compression == kCompressionZstd) {
		produced = ZSTD_decompress(output, size, stored, storedSize);
		if (ZSTD_isError(produced))
			fail("zstd chunk");
	} else if (compression == kCompressionZlib) {
		uLongf length = size;
		if (uncompress(output, &length, stored, storedSize) != Z_OK)
			fail("zlib chunk");
		produced = length;
	} else
		fail("unknown compression");
	if (produced != size)
		fail("chunk size");
}


// Every chunk of the heap; returns the uncompressed bytes. A compressed
// heap holds the chunks back to back, then the stored size minus 1 of each
// chunk but the last; an uncompressed one is stored as it is.
uint64
decompress_heap(const uint8* package, uint64 packageSize, uint32* _chunks)
{
	if (packageSize < kHeaderSize || memcmp(package, "kpkg", 4) != 0)
		fail("not a package");
	uint64 heapOffset = big_endian(package + 4, 2);
	uint16 compression = big_endian(package + 18, 2);
	uint64 storedSize = big_endian(package + 24, 8);
	uint64 heapSize = big_endian(package + 32, 8);
	if (heapOffset < kHeaderSize || heapOffset > packageSize
		|| storedSize > packageSize - heapOffset) {
		fail("heap outside the package");
	}
	const uint8* heap = package + heapOffset;
	uint64 chunks = (heapSize + kChunkSize - 1) / kChunkSize;
	*_chunks = chunks;
	uint8* output = (uint8*)malloc(kChunkSize);
	if (output == NULL)
		fail("no memory");

	uint64 dataSize = storedSize;
	const uint8* table = NULL;
	if (compression != kCompressionNone) {
		if (chunks == 0 || 2 * (chunks - 1) >= storedSize)
			fail("heap size");
		dataSize = storedSize - 2 * (chunks - 1);
		table = heap + dataSize;
	}
	uint64 offset = 0;
	uint64 produced = 0;
	for (uint64 i = 0; i < chunks; i++) {
		size_t size = i + 1 < chunks ? kChunkSize : heapSize - i * kChunkSize;
		uint64 stored = size;
		if (table != NULL) {
			stored = i + 1 < chunks
				? big_endian(table + 2 * i, 2) + 1 : dataSize - offset;
		}
		if (offset > dataSize || stored > dataSize - offset)
			fail("chunk outside the heap");
		decompress_chunk(compression, heap + offset, stored, output, size);
		offset += stored;
		produced += size;
	}
	return produced;
}

}	// namespace


extern "C" EFI_STATUS
efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable)
{
	sSystemTable = systemTable;
	if (systemTable->BootServices->LocateProtocol(&sSerialIOGUID, NULL,
			(void**)&sSerial) != EFI_SUCCESS) {
		sSerial = NULL;
	}
	put_line("package-read-bench: start\n");

	bump_allocator_init(allocate_pages(kWorkMemory), kWorkMemory);
	volatile package_location* location = &sPackage;
	uint64 offset = location->diskOffset;
	uint64 size = location->size;
	if (size == 0)
		fail("no package location");

	const uint8* package = read_package(find_disk(), offset, size);
	uint32 chunks = 0;
	uint64 produced = decompress_heap(package, size, &chunks);

	char line[160];
	snprintf(line, sizeof(line), "package-read-bench: read %lu bytes, "
		"decompressed %lu bytes in %u chunks\n", (unsigned long)size,
		(unsigned long)produced, (unsigned)chunks);
	put_line(line);
	power_off();
}


void
panic(const char* format, ...)
{
	fail("panic");
}
