// ELF images: loaded as the kernel and modules are, then relocated.

#include <boot/elf.h>

#include "fuzz_target.h"
#include "memory_input.h"


void
FuzzOneInput(const uint8* data, size_t size)
{
	MemoryInput input(data, size);
	if (input.FD() < 0)
		return;
	preloaded_image* image;
	if (elf_load_image(input.FD(), &image) == STATUS_OK)
		elf_relocate_image(image);
}
