// What compiled C++ needs from the runtime without a standard library.

#include <new>
#include <stdlib.h>
#include <string.h>

#include <boot/platform.h>

namespace std {
	const nothrow_t nothrow{};
}

// Static destructors are never run, so registrations are dropped.
extern "C" int
__cxa_atexit(void (*)(void*), void*, void*)
{
	return 0;
}

extern "C" int
atexit(void (*)())
{
	return 0;
}

void* __dso_handle = &__dso_handle;

extern "C" void
__cxa_pure_virtual()
{
	panic("pure virtual function call\n");
}


// The build maps __FILE__ to the path in the source tree; the panic text
// names the source without its extension.
extern "C" void
__assert_failed(const char* file, int line, const char* expression)
{
	const char* extension = strrchr(file, '.');
	const char* slash = strrchr(file, '/');
	int length = extension != NULL && (slash == NULL || extension > slash)
		? (int)(extension - file) : (int)strlen(file);
	panic("ASSERT FAILED (%.*s:%d): %s", length, file, line, expression);
}
