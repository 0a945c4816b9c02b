// TEMPORARY: bump allocator so that the tree links; replaced by the heap.

#include <stdlib.h>
#include <string.h>

#include <boot/heap.h>
#include <boot/platform.h>

static char* sHeapBase = NULL;
static char* sHeapEnd = NULL;
static char* sNext = NULL;

status_code
heap_init(stage2_args* args)
{
	void* base;
	void* top;
	if (platform_init_heap(args, &base, &top) < STATUS_OK)
		return STATUS_ERROR;
	sHeapBase = sNext = (char*)base;
	sHeapEnd = (char*)top;
	return STATUS_OK;
}

void heap_release(stage2_args* args) { platform_release_heap(args, sHeapBase); }
int heap_available() { return sHeapEnd - sNext; }
void heap_print_statistics() {}

extern "C" void*
malloc(size_t size)
{
	size = (size + 15) & ~(size_t)15;
	if (sNext == NULL || (size_t)(sHeapEnd - sNext) < size + 16)
		return NULL;
	*(size_t*)sNext = size;
	void* result = sNext + 16;
	sNext += size + 16;
	return result;
}

extern "C" void* calloc(size_t count, size_t size)
{
	void* block = malloc(count * size);
	if (block != NULL)
		memset(block, 0, count * size);
	return block;
}

extern "C" void* realloc(void* address, size_t newSize)
{
	void* block = malloc(newSize);
	if (block != NULL && address != NULL) {
		size_t oldSize = *(size_t*)((char*)address - 16);
		memcpy(block, address, oldSize < newSize ? oldSize : newSize);
	}
	return block;
}

extern "C" void free(void*) {}
