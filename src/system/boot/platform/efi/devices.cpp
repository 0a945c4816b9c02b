// The firmware's block devices: every whole disk the firmware offers becomes
// a read-only device node, the partitions of a disk that may hold the boot
// volume are chosen, and the boot disk is described to the kernel. What the
// firmware reports of a medium is outside input and checked before use.

#include <new>
#include <stdlib.h>
#include <string.h>

#include <boot/gpt_records.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>
#include <efi/uefi/protocols/block_io.h>
#include <generic/boot_disk_description.h>

#include "efi_platform.h"
#include "extent_cache.h"
#include "timer.h"

namespace {

EFI_GUID sBlockIoGUID = EFI_BLOCK_IO_PROTOCOL_GUID;

const uint32 kMinBlockSize = 512;
const uint32 kMaxBlockSize = 0x2000;
const size_t kReadBufferAlignment = 2048;


// One whole disk, read through the firmware's block I/O protocol. The
// protocol is the firmware's and stays valid until ExitBootServices. Small
// reads are served from the extents of the disk read last; the device is
// never written, so they stay what the disk holds until the medium
// changes. Every device is also on sDevices, for dropping the extents.
class EfiDevice : public Node, private ExtentSource {
public:
	EfiDevice(efi_block_io_protocol* blockIo);
	virtual ~EfiDevice();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual off_t Size() const;
	virtual uint32 BlockSize() const;

	ExtentCache& Extents() { return fExtents; }
	EfiDevice* NextDevice() const { return fNextDevice; }

private:
	virtual bool ReadExtent(uint64 offset, size_t size, void* buffer);

	EFI_STATUS _ReadFirmwareBlocks(uint64 firstBlock, size_t byteCount,
		void* blocks);
	// byteCount bytes of whole blocks from firstBlock on into blocks: the
	// count, or STATUS_ERROR when the firmware fails.
	ssize_t _ReadBlocks(uint64 firstBlock, size_t byteCount, void* blocks);
	bool _ReadCached(off_t pos, void* buffer, size_t bufferSize);

	efi_block_io_protocol* fBlockIo;
	ExtentCache fExtents;
	EfiDevice* fNextDevice;
};

EfiDevice* sDevices = NULL;


EfiDevice::EfiDevice(efi_block_io_protocol* blockIo)
	:
	fBlockIo(blockIo),
	fNextDevice(sDevices)
{
	sDevices = this;
}


EfiDevice::~EfiDevice()
{
	EfiDevice** link = &sDevices;
	while (*link != this)
		link = &(*link)->fNextDevice;
	*link = fNextDevice;
}


// Whether the firmware may read into the buffer: IoAlign 0 and 1 ask for
// no alignment, any other power of two for that alignment.
static bool
meets_io_alignment(const void* buffer, uint32 ioAlign)
{
	if (ioAlign <= 1)
		return true;
	return (ioAlign & (ioAlign - 1)) == 0
		&& ((addr_t)buffer & (ioAlign - 1)) == 0;
}


EFI_STATUS
EfiDevice::_ReadFirmwareBlocks(uint64 firstBlock, size_t byteCount,
	void* blocks)
{
	return fBlockIo->ReadBlocks(fBlockIo, fBlockIo->Media->MediaId,
		firstBlock, byteCount, blocks);
}


ssize_t
EfiDevice::_ReadBlocks(uint64 firstBlock, size_t byteCount, void* blocks)
{
	if (_ReadFirmwareBlocks(firstBlock, byteCount, blocks) != EFI_SUCCESS) {
		dprintf("%s: blockIo error reading from device!\n", "ReadAt");
		return STATUS_ERROR;
	}
	return byteCount;
}


// An extent that cannot be read is no error yet: the request is then read
// on its own, and only its own blocks decide.
bool
EfiDevice::ReadExtent(uint64 offset, size_t size, void* buffer)
{
	return _ReadFirmwareBlocks(offset / fBlockIo->Media->BlockSize, size,
		buffer) == EFI_SUCCESS;
}


// Nothing is kept of a drive without a medium.
bool
EfiDevice::_ReadCached(off_t pos, void* buffer, size_t bufferSize)
{
	EFI_BLOCK_IO_MEDIA* media = fBlockIo->Media;
	if (!media->MediaPresent) {
		fExtents.Forget();
		return false;
	}
	if (bufferSize > ExtentCache::kMaxCachedRead)
		return false;
	fExtents.ForgetOnChange(media->MediaId);
	return fExtents.Read(*this, Size(), pos, buffer, bufferSize);
}


// Small requests come from the extents. Whole blocks into a buffer the
// medium can take go to the firmware in one request straight into it; any
// other request reads the blocks it touches into an aligned buffer and
// copies the asked-for bytes out. A read reaching past the end of the
// device fails as a whole.
ssize_t
EfiDevice::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0 || (uint64)pos > (uint64)Size()
		|| bufferSize > (uint64)Size() - pos) {
		dprintf("efi/devices: ReadAt: %lu bytes at %ld reach beyond the "
			"device\n", (unsigned long)bufferSize, (long)pos);
		return STATUS_ERROR;
	}
	if (bufferSize == 0)
		return 0;
	if (_ReadCached(pos, buffer, bufferSize))
		return bufferSize;

	EFI_BLOCK_IO_MEDIA* media = fBlockIo->Media;
	uint64 blockSize = media->BlockSize;
	uint64 firstBlock = pos / blockSize;
	size_t offsetInBlock = pos % blockSize;
	if (offsetInBlock == 0 && bufferSize % blockSize == 0
		&& meets_io_alignment(buffer, media->IoAlign)) {
		return _ReadBlocks(firstBlock, bufferSize, buffer);
	}

	size_t byteCount = (offsetInBlock + bufferSize + blockSize - 1) / blockSize
		* blockSize;
	uint8* allocation = (uint8*)malloc(byteCount + kReadBufferAlignment - 1);
	if (allocation == NULL)
		return STATUS_NO_MEMORY;
	uint8* blocks = (uint8*)ROUNDUP((addr_t)allocation, kReadBufferAlignment);
	ssize_t result = _ReadBlocks(firstBlock, byteCount, blocks);
	if (result >= 0) {
		memcpy(buffer, blocks + offsetInBlock, bufferSize);
		result = bufferSize;
	}
	free(allocation);
	return result;
}


ssize_t
EfiDevice::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_UNSUPPORTED;
}


// Only devices whose size fits are accepted (media_is_usable()).
off_t
EfiDevice::Size() const
{
	const EFI_BLOCK_IO_MEDIA* media = fBlockIo->Media;
	return (media->LastBlock + 1) * media->BlockSize;
}


uint32
EfiDevice::BlockSize() const
{
	return fBlockIo->Media->BlockSize;
}


const char*
true_false(BOOLEAN value)
{
	return value ? "true" : "false";
}


// Whole disks with a medium, in blocks the loader can buffer, whose size in
// bytes fits a file offset.
bool
media_is_usable(const EFI_BLOCK_IO_MEDIA* media)
{
	if (!media->MediaPresent || media->LogicalPartition)
		return false;
	uint32 blockSize = media->BlockSize;
	if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize
		|| (blockSize & (blockSize - 1)) != 0) {
		dprintf("efi/devices: block size %u is not one the loader reads\n",
			(unsigned)blockSize);
		return false;
	}
	if (media->LastBlock >= (uint64)INT64_MAX / blockSize) {
		dprintf("efi/devices: %lu blocks are more than a device can have\n",
			(unsigned long)media->LastBlock);
		return false;
	}
	return true;
}


// The firmware's handles of block devices, in its order (null for none:
// the firmware's answer is EFI_NOT_FOUND then); panics when the firmware
// cannot list them.
EFI_HANDLE*
block_device_handles(UINTN* _count)
{
	UINTN size = 0;
	*_count = 0;
	EFI_STATUS status = kBootServices->LocateHandle(ByProtocol, &sBlockIoGUID,
		NULL, &size, NULL);
	if (status == EFI_NOT_FOUND)
		return NULL;
	if (status != EFI_BUFFER_TOO_SMALL)
		panic("Cannot read size of block device handles!");
	EFI_HANDLE* handles = (EFI_HANDLE*)malloc(size);
	if (handles == NULL)
		panic("Can't allocate memory for block devices!");
	if (kBootServices->LocateHandle(ByProtocol, &sBlockIoGUID, NULL, &size,
			handles) != EFI_SUCCESS) {
		panic("Failed to locate block devices!");
	}
	*_count = size / sizeof(EFI_HANDLE);
	return handles;
}


void
add_device(EFI_HANDLE handle, NodeList* devices)
{
	efi_block_io_protocol* blockIo;
	if (kBootServices->HandleProtocol(handle, &sBlockIoGUID,
			(VOID**)&blockIo) != EFI_SUCCESS) {
		panic("Cannot get block device handle!");
	}
	if (blockIo == NULL || blockIo->Media == NULL) {
		dprintf("efi/devices: platform_add_boot_device: handle %p has no "
			"medium\n", handle);
		return;
	}

	const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
	dprintf("efi/devices: %s: %p: present: %s, logical: %s, removeable: %s, "
		"blocksize: %u, lastblock: %lu\n", "platform_add_boot_device", blockIo,
		true_false(media->MediaPresent), true_false(media->LogicalPartition),
		true_false(media->RemovableMedia), (unsigned)media->BlockSize,
		(unsigned long)media->LastBlock);
	if (!media_is_usable(media))
		return;

	EfiDevice* device = new(std::nothrow) EfiDevice(blockIo);
	if (device == NULL)
		panic("Can't allocate memory for block devices!");
	dprintf("efi/devices: platform_add_boot_device: %p accepted device %p\n",
		blockIo, device);
	devices->Insert(device);
}


bool
read_fully(Node* device, off_t position, void* buffer, size_t size,
	ssize_t* _bytesRead)
{
	*_bytesRead = device->ReadAt(NULL, position, buffer, size);
	return *_bytesRead == (ssize_t)size;
}


// Whether block 1 of the device holds the table header the GPT module
// parsed; the header read is returned.
bool
device_has_header(Node* device, boot::Partition* partition,
	const gpt_table_header& parsed, gpt_table_header* _header)
{
	uint32 blockSize = device->BlockSize();
	uint8* block = (uint8*)malloc(blockSize);
	if (block == NULL)
		return false;
	ssize_t bytesRead;
	bool complete = read_fully(device, blockSize, block, blockSize, &bytesRead);
	memcpy(_header, block, sizeof(gpt_table_header));
	free(block);

	if (!complete) {
		dprintf("efi/devices: device_contains_partition %p %p didn't read "
			"block %ld read vs %d\n", device, partition, (long)bytesRead,
			(int)blockSize);
		return false;
	}
	if (memcmp(_header, &parsed, sizeof(gpt_table_header)) != 0) {
		dprintf("efi/devices: device_contains_partition %p %p GPT device's "
			"header differs from EFI one\n", device, partition);
		return false;
	}
	return true;
}


// A partition of a GPT disk may be booted from when the table on the device
// is the one the module parsed, its entry there is the parsed one, and it
// is BFS. The entry lies entry_size bytes apart from its neighbours, as in
// the parsed array.
bool
gpt_partition_is_bootable(Node* device, boot::Partition* partition,
	const gpt_table_header& parsed, const gpt_partition_entry& parsedEntry)
{
	gpt_table_header header;
	if (!device_has_header(device, partition, parsed, &header))
		return false;

	int32 index = (int32)(addr_t)partition->cookie;
	uint64 position;
	gpt_partition_entry entry;
	ssize_t bytesRead = 0;
	if (__builtin_mul_overflow(header.entries_block, device->BlockSize(),
			&position)
		|| __builtin_add_overflow(position,
			(uint64)index * header.entry_size, &position)
		|| position > (uint64)INT64_MAX
		|| !read_fully(device, position, &entry, sizeof(entry), &bytesRead)) {
		dprintf("efi/devices: device_contains_partition %p %p didn't read "
			"partition entries %ld read vs %d\n", device, partition,
			(long)bytesRead, (int)sizeof(entry));
		return false;
	}
	if (memcmp(&entry, &parsedEntry, sizeof(entry)) != 0) {
		dprintf("efi/devices: device_contains_partition %p %p partition entry "
			"%d differs from EFI one\n", device, partition, (int)index);
		return false;
	}
	if (entry.partition_type != kBFSPartitionType) {
		dprintf("efi/devices: device_contains_partition %p %p partition entry "
			"%d with EFI header, but not BFS\n", device, partition, (int)index);
		return false;
	}
	dprintf("efi/devices: device_contains_partition %p %p partition entry %d "
		"is BFS\n", device, partition, (int)index);
	return true;
}


// The partition list also holds the partitions of devices examined before:
// only those read from this device are its own.
bool
device_contains_partition(Node* device, boot::Partition* partition)
{
	if (partition->Device() != device) {
		dprintf("efi/devices: device_contains_partition %p %p partition of "
			"another device\n", device, partition);
		return false;
	}

	gpt_table_header parsed;
	gpt_partition_entry parsedEntry;
	if (gpt_parsed_entry(partition, &parsed, &parsedEntry))
		return gpt_partition_is_bootable(device, partition, parsed, parsedEntry);

	off_t size = device->Size();
	if (partition->offset >= 0 && partition->size >= 0
		&& partition->offset <= size
		&& partition->size <= size - partition->offset) {
		dprintf("efi/devices: device_contains_partition %p %p partition entry "
			"without EFI header, within limits\n", device, partition);
		return true;
	}
	dprintf("efi/devices: device_contains_partition %p %p partition entry "
		"without EFI header, out of bounds\n", device, partition);
	return false;
}

}	// namespace


// The firmware does not say which disk the loader came from: every whole
// disk is a candidate, in the firmware's order.
status_code
platform_add_boot_device(stage2_args* args, NodeList* devicesList)
{
	UINTN count;
	EFI_HANDLE* handles = block_device_handles(&count);
	for (UINTN i = 0; i < count; i++)
		add_device(handles[i], devicesList);
	free(handles);

	if (devicesList->IsEmpty()) {
		dprintf("efi/devices: platform_add_boot_device: No devices\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}


status_code
platform_add_block_devices(stage2_args* args, NodeList* devicesList)
{
	if (devicesList->IsEmpty()) {
		dprintf("efi/devices: platform_add_block_devices: No block devices\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}


// The partitions are checked against what the disks hold now, not against
// what was read while they were parsed.
status_code
platform_get_boot_partitions(stage2_args* args, Node* bootDevice,
	NodeList* partitions, PartitionList* bootPartitions)
{
	for (EfiDevice* device = sDevices; device != NULL;
			device = device->NextDevice()) {
		device->Extents().Forget();
	}

	for (Node* node = partitions->Head(); node != NULL;
			node = partitions->GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (!device_contains_partition(bootDevice, partition))
			continue;
		status_code status = bootPartitions->Add(partition);
		if (status != STATUS_OK)
			return status;
		dprintf("efi/devices: platform_get_boot_partitions accepted partition "
			"%p from device %p\n", partition, bootDevice);
	}

	if (bootPartitions->IsEmpty()) {
		dprintf("efi/devices: platform_get_boot_partitions: No boot "
			"partitions\n");
		return STATUS_NO_SUCH_ENTRY;
	}
	return STATUS_OK;
}


status_code
platform_register_boot_device(Node* device)
{
	dprintf("efi/devices: platform_register_boot_device %p\n", device);
	if (describe_boot_disk(device, system_time()) != STATUS_OK)
		dprintf("efi/devices: the boot disk could not be described\n");
	return STATUS_OK;
}
