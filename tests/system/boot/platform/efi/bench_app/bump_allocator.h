#ifndef KELVO_BENCH_BUMP_ALLOCATOR_H
#define KELVO_BENCH_BUMP_ALLOCATOR_H

// malloc, calloc and free for the benchmark application, which runs once
// and exits: allocations are cut from one block and never given back.

#include <stddef.h>

void bump_allocator_init(void* block, size_t size);

#endif
