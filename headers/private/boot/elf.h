#ifndef KELVO_BOOT_ELF_H
#define KELVO_BOOT_ELF_H

// The ELF loader: places the kernel and the boot modules (64-bit
// little-endian ELF files) in memory the kernel will own, records each as a
// preloaded_image and relocates the kernel. The files come from disk and
// are checked before any of their numbers is used: a bad file gives a
// status, never a read or write outside the image.

#include <boot/preloaded_image.h>

class Directory;

// Reads "load_symbols" of the "kernel" settings: whether symbol tables are
// copied for the kernel (they are when there are no such settings).
void elf_init();

// Loads the image of an open file into a fresh record that is not yet
// listed anywhere.
status_code elf_load_image(int fd, preloaded_image** image);
// Loads the module name below directory, records its name and inode and
// lists it at the head of the kernel arguments' preloaded images; a file
// whose inode is already listed counts as loaded.
status_code elf_load_image(Directory* directory, const char* name);

// Applies the relocations of an image's dynamic section.
status_code elf_relocate_image(preloaded_image* image);

status_code boot_elf_resolve_symbol(preloaded_elf64_image* image,
	Elf64_Sym* symbol, uint64* value);
// The dynamic symbol at index, when it lies inside the image: the dynamic
// section gives no size for the table, so it reaches at most to the end of
// the image region that holds it. STATUS_BAD_DATA otherwise.
status_code boot_elf_dynamic_symbol(preloaded_elf64_image* image,
	uint32 index, Elf64_Sym** symbol);
// Whether size bytes at a kernel address lie inside one of the image's two
// regions.
bool boot_elf_image_holds(const preloaded_elf64_image* image,
	uint64 kernelAddress, uint64 size);
void boot_elf64_set_relocation(uint64 kernelAddress, uint64 value);

// The architecture's relocation routines; the tables (length bytes) lie
// inside the image, each record is checked before it is applied.
status_code boot_arch_elf_relocate_rel(preloaded_elf64_image* image,
	Elf64_Rel* rel, int length);
status_code boot_arch_elf_relocate_rela(preloaded_elf64_image* image,
	Elf64_Rela* rel, int length);

#endif
