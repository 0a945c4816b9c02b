#ifndef KELVO_TEST_HEAP_SETUP_H
#define KELVO_TEST_HEAP_SETUP_H

// Test binaries share one loader heap per process; tests that allocate call
// ensure_heap() first.

#include <boot/heap.h>

inline void
ensure_heap()
{
	static bool sInitialized = false;
	if (sInitialized)
		return;
	stage2_args args = {};
	sInitialized = heap_init(&args) == STATUS_OK;
}

#endif
