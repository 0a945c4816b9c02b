// Every form of new and delete maps onto the heap's malloc() and free();
// none of them throws: an exhausted heap yields null.

#include <new>
#include <stdlib.h>

void* operator new(size_t size) { return malloc(size); }
void* operator new[](size_t size) { return malloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
	{ return malloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept
	{ return malloc(size); }
void operator delete(void* address) noexcept { free(address); }
void operator delete[](void* address) noexcept { free(address); }
void operator delete(void* address, size_t) noexcept { free(address); }
void operator delete[](void* address, size_t) noexcept { free(address); }
void operator delete(void* address, const std::nothrow_t&) noexcept
	{ free(address); }
void operator delete[](void* address, const std::nothrow_t&) noexcept
	{ free(address); }
