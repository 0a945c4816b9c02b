// TEMPORARY: so that the tree links; replaced by the kernel-arguments pool.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

kernel_args gKernelArgs;

void*
kernel_args_malloc(size_t size, uint8 alignment)
{
	void* address = NULL;
	if (platform_allocate_region(&address, size, 3, false) != STATUS_OK)
		return NULL;
	return address;
}

char* kernel_args_strdup(const char* text) { return NULL; }
void kernel_args_free(void* block) {}
