/*
 * Serves malloc and calloc by moving sNext up through the one block handed to bump_allocator_init,
 * which has to run first. A request that does not fit gets null, and free does nothing, so memory
 * is not reused.
 */
#include "bump_allocator.h"

#include <stdlib.h>
#include <string.h>

#include <system/defs.h>

static uint8* sNext;
static uint8* sEnd;


void
bump_allocator_init(void* block, size_t size)
{
	sNext = (uint8*)block;
	sEnd = sNext + size;
}


extern "C" void*
malloc(size_t size)
{
	// 16 bytes, as the decompressors expect of malloc
	size_t rounded = (size + 15) & ~(size_t)15;
	// The first test catches the rounding wrapping round: (size_t)-1 becomes 0.
	if (rounded < size || rounded > (size_t)(sEnd - sNext))
		return NULL;
	void* block = sNext;
	sNext += rounded;
	return block;
}


extern "C" void*
calloc(size_t count, size_t size)
{
	if (size != 0 && count > (size_t)-1 / size)
		return NULL;
	void* block = malloc(count * size);
	if (block != NULL)
		memset(block, 0, count * size);
	return block;
}


extern "C" void
free(void* block)
{
}
