// A heap for the corruption fuzz, in place of the loader's: every block is
// mapped on its own and ends where an inaccessible page begins, so that a
// read or write past a block's end (to within its 16-byte rounding) faults
// at once instead of touching a neighbour.

#include <stdlib.h>
#include <string.h>

#include <boot/heap.h>

#include <host/process.h>

namespace {

const size_t kPage = kPageSize;
const size_t kAlignment = 16;

// Just in front of each block, in its own mapping.
struct block_header {
	void* mapping;
	size_t mappingSize;
	size_t size;
	size_t _reserved;
};

static_assert(sizeof(block_header) % kAlignment == 0, "block header");

}	// namespace


status_code
heap_init(stage2_args* args)
{
	return STATUS_OK;
}


void
heap_release(stage2_args* args)
{
}


// so that tests can see that everything taken was given back
static size_t sBytesInUse = 0;


int
heap_available()
{
	return (1 << 30) - (int)sBytesInUse;
}


void
heap_print_statistics()
{
}


extern "C" void*
malloc(size_t size)
{
	if (size > ((size_t)1 << 40))
		return NULL;
	size_t rounded = ROUNDUP(size == 0 ? 1 : size, kAlignment);
	size_t dataSize = ROUNDUP(rounded + sizeof(block_header), kPage);
	size_t mappingSize = dataSize + kPage;

	uint8* mapping = (uint8*)host_mmap(NULL, mappingSize, 0,
		HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS, -1, 0);
	if (mapping == HOST_MAP_FAILED)
		return NULL;
	if (host_mmap(mapping, dataSize, HOST_PROT_READ | HOST_PROT_WRITE,
			HOST_MAP_PRIVATE | HOST_MAP_ANONYMOUS | HOST_MAP_FIXED, -1, 0)
			== HOST_MAP_FAILED) {
		host_munmap(mapping, mappingSize);
		return NULL;
	}

	uint8* block = mapping + dataSize - rounded;
	block_header* header = (block_header*)block - 1;
	header->mapping = mapping;
	header->mappingSize = mappingSize;
	header->size = size;
	sBytesInUse += size;
	return block;
}


extern "C" void*
calloc(size_t count, size_t size)
{
	size_t total;
	if (__builtin_mul_overflow(count, size, &total))
		return NULL;
	// fresh mappings are zeroed
	return malloc(total);
}


extern "C" void
free(void* block)
{
	if (block == NULL)
		return;
	block_header* header = (block_header*)block - 1;
	sBytesInUse -= header->size;
	host_munmap(header->mapping, header->mappingSize);
}


extern "C" void*
realloc(void* block, size_t newSize)
{
	if (block == NULL)
		return malloc(newSize);
	void* moved = malloc(newSize);
	if (moved == NULL)
		return NULL;
	size_t oldSize = ((block_header*)block - 1)->size;
	memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
	free(block);
	return moved;
}
