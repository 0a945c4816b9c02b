// The kernel arguments record and its memory pool: small blocks carved from
// 64 KiB platform chunks, each chunk recorded by its kernel address so that
// the kernel keeps the memory.

#include <assert.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

static const size_t kChunkSize = 65536;
static const size_t kLargestChunkRequest = 32768;
static const uint8 kReadWriteProtection = 3;

kernel_args gKernelArgs;

static char* sFirstFree = NULL;
static size_t sFree = kChunkSize;
static char* sLast = NULL;


static void
record_kernel_args_range(void* start, uint64 size)
{
	uint64 kernelAddress;
	status_code status = platform_bootloader_address_to_kernel_address(start,
		&kernelAddress);
	assert(status == STATUS_OK);

	// a copy, as the count in the packed record need not be aligned
	uint32 count = gKernelArgs.num_kernel_args_ranges;
	if (insert_address_range(gKernelArgs.kernel_args_range, &count,
			MAX_KERNEL_ARGS_RANGE, kernelAddress, size) != STATUS_OK) {
		panic("kernel_args max range too low!\n");
	}
	gKernelArgs.num_kernel_args_ranges = count;
}


static char*
allocate_recorded_region(size_t size, uint64 recordedSize)
{
	void* region = NULL;
	if (platform_allocate_region(&region, size, kReadWriteProtection, false)
			!= STATUS_OK) {
		return NULL;
	}
	record_kernel_args_range(region, recordedSize);
	return (char*)region;
}


static inline void*
align_block(char* block, uint8 alignment)
{
	return (void*)ROUNDUP((addr_t)block, alignment);
}


void*
kernel_args_malloc(size_t size, uint8 alignment)
{
	assert(alignment != 0 && (alignment & (alignment - 1)) == 0);
	if (size > SIZE_MAX - (alignment - 1))
		return NULL;
	size_t padded = size + alignment - 1;

	if (sFirstFree != NULL && sFree >= padded) {
		void* block = align_block(sFirstFree, alignment);
		sFirstFree += padded;
		sFree -= padded;
		sLast = (char*)block;
		return block;
	}

	if (padded > kLargestChunkRequest && sFree < padded) {
		char* region = allocate_recorded_region(padded, size);
		return region != NULL ? align_block(region, alignment) : NULL;
	}

	char* chunk = allocate_recorded_region(kChunkSize, kChunkSize);
	if (chunk == NULL)
		return NULL;
	sLast = chunk;
	sFirstFree = chunk + padded;
	sFree = kChunkSize - padded;
	return align_block(chunk, alignment);
}


char*
kernel_args_strdup(const char* text)
{
	if (text == NULL || text[0] == '\0')
		return NULL;
	size_t size = strlen(text) + 1;
	char* copy = (char*)kernel_args_malloc(size, 1);
	if (copy != NULL)
		memcpy(copy, text, size);
	return copy;
}


// Only the block handed out last can go back into its chunk.
void
kernel_args_free(void* block)
{
	if (block == NULL || block != sLast)
		return;
	sFree += sFirstFree - sLast;
	sFirstFree = sLast;
	sLast = NULL;
}
