#ifndef KELVO_EFI_X86_64_PAGE_TABLES_H
#define KELVO_EFI_X86_64_PAGE_TABLES_H

// The layout of the kernel's first page tables (four-level paging): what
// the builder writes and what its tests walk.

#include <system/defs.h>

#define PAGE_TABLE_ENTRIES 512

#define PAGE_PRESENT 0x1ULL
#define PAGE_WRITABLE 0x2ULL
#define PAGE_USER 0x4ULL
#define PAGE_LARGE 0x80ULL
#define PAGE_GLOBAL 0x100ULL
#define PAGE_ADDRESS_MASK 0x000ffffffffff000ULL

// entries that point to a lower-level table
#define PAGE_TABLE_FLAGS (PAGE_PRESENT | PAGE_WRITABLE | PAGE_USER)
// 2 MiB pages of the identity map and the physical window
#define PAGE_LARGE_PAGE_FLAGS \
	(PAGE_PRESENT | PAGE_WRITABLE | PAGE_LARGE | PAGE_GLOBAL)
// 4 KiB pages of the kernel area
#define PAGE_KERNEL_PAGE_FLAGS (PAGE_PRESENT | PAGE_WRITABLE | PAGE_GLOBAL)

// top-level entries: the identity map, the physical window, the kernel area
#define PML4_IDENTITY_INDEX 0
#define PML4_WINDOW_INDEX 510
#define PML4_KERNEL_INDEX 511
// the kernel area's directory in its directory pointer table
#define PDPT_KERNEL_INDEX 510

#define LARGE_PAGE_SIZE 0x200000ULL
#define GIGABYTE 0x40000000ULL

// the kernel area has one page directory: at most 1 GiB can be mapped
#define KERNEL_AREA_MAPPABLE GIGABYTE

#endif
