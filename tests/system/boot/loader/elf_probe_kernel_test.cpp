// The probe kernel, as the build links it, loaded and relocated by the ELF
// loader and compared with what elf_facts.py read from the file on its own.

#include <fcntl.h>
#include <unistd.h>

#include <host/host_file.h>

#include "elf_test_image.h"
#include "host_file_contents.h"
#include "probe_kernel_facts.h"
#include "test.h"

using namespace elf_test;
namespace facts = probe_kernel_facts;

namespace {

// Nonzero, so a place the loader skips cannot pass for one it cleared.
const uint8 kPoison = 0xa5;


uint64
region_start(uint64 vaddr)
{
	return ROUNDDOWN(vaddr, kPageSize);
}


// The offset inside the first page counts too, since the region starts at the rounded-down
// address. With 0x1000-byte pages, a segment at 0x1234 of 0xe00 bytes needs 0x234 + 0xe00 =
// 0x1034, so 0x2000; rounding memsz alone would give 0x1000 and lose the tail.
uint64
region_size(const facts::Segment& segment)
{
	return ROUNDUP(segment.vaddr % kPageSize + segment.memsz, kPageSize);
}


// What the x86-64 ABI says a record writes, and how many bytes.
uint64
expected_value(const facts::Relocation& record, int64 delta, size_t* width)
{
	// An absolute symbol does not move with the image, so delta is left out.
	uint64 S = record.symbolSection == SHN_ABS
		? record.symbolValue : delta + record.symbolValue;
	uint64 P = delta + record.offset;
	*width = 8;
	switch (record.type) {
		case R_X86_64_RELATIVE:
			return delta + record.addend;
		case R_X86_64_PC32:
			*width = 4;
			return (uint32)(S + record.addend - P);
		// GLOB_DAT and JUMP_SLOT land here as well; with an addend of 0 the sum is plain S.
		default:
			return S + record.addend;
	}
}


void
check_segment(const preloaded_elf64_image* image, const elf_region& region,
	const facts::Segment& segment, const uint8* file)
{
	// Both segments are checked against the text region's delta, because the image has to move as
	// one piece.
	int64 delta = image->text_region.delta;
	EXPECT_EQ(region.start, region_start(segment.vaddr) + delta);
	EXPECT_EQ(region.size, region_size(segment));
	EXPECT_EQ(region.delta, delta);
	const uint8* loaded = loader_address<uint8>(segment.vaddr + delta);
	ASSERT_TRUE(loaded != NULL);
	EXPECT_MEMEQ(loaded, file + segment.offset, segment.filesz);
	for (uint64 i = segment.filesz; i < segment.memsz; i++) {
		// Stops at the first nonzero byte, so a bss that was not cleared gives one failure instead
		// of one per byte.
		if (loaded[i] != 0) {
			EXPECT_EQ(loaded[i], 0);
			break;
		}
	}
}

}	// namespace


TEST(ProbeKernel, LoadsAndRelocatesAsTheFileSays)
{
	memory_tree_reset_vfs();
	size_t fileSize;
	uint8* file = read_host_file(facts::kPath, &fileSize);
	ASSERT_TRUE(file != NULL);
	HostFileNode* node;
	ASSERT_EQ(host_file_open(facts::kPath, false, &node), STATUS_OK);
	int fd = open_node(node, O_RDONLY);
	// Released after the descriptor is open; from here on the file is reached through fd.
	node->Release();
	ASSERT_GE(fd, 0);

	preloaded_image* loaded;
	ASSERT_EQ(elf_load_image(fd, &loaded), STATUS_OK);
	close(fd);
	preloaded_elf64_image* image = (preloaded_elf64_image*)loaded;
	EXPECT_EQ(image->elf_class, ELFCLASS64);

	// asked for at its link address, the kernel gets it on this platform
	int64 delta = image->text_region.delta;
	EXPECT_EQ(delta, 0);
	EXPECT_EQ(image->elf_header.e_entry, facts::kEntry + delta);
	check_segment(image, image->text_region, facts::kText, file);
	check_segment(image, image->data_region, facts::kData, file);
	EXPECT_EQ(image->dynamic_section.start, facts::kDynamic.vaddr + delta);
	EXPECT_EQ(image->dynamic_section.size, facts::kDynamic.memsz);

	// An assertion, because the comparison below reads kSymbolCount entries and would run past a
	// shorter table.
	ASSERT_EQ(image->symbol_count, facts::kSymbolCount);
	EXPECT_MEMEQ(image->symbols.Pointer(), file + facts::kSymbolTableOffset,
		facts::kSymbolCount * sizeof(Elf64_Sym));
	ASSERT_EQ(image->symbol_strings_size, facts::kStringTableSize);
	EXPECT_MEMEQ(image->symbol_strings.Pointer(),
		file + facts::kStringTableOffset, facts::kStringTableSize);

	// every place poisoned first, so that only the loader's writes count
	for (size_t i = 0; i < TEST_CASE_COUNT(facts::kRelocations); i++) {
		// Has to follow check_segment(), which compares these same bytes with the file. Eight
		// bytes are poisoned even where a PC32 record writes four.
		memset(loader_address<void>(facts::kRelocations[i].offset + delta),
			kPoison, 8);
	}
	ASSERT_EQ(elf_relocate_image(image), STATUS_OK);
	EXPECT_EQ((void*)image->dynamic_symbols.Pointer(),
		loader_address<void>(facts::kDynamicSymbols + delta));
	EXPECT_EQ((void*)image->rela_table.Pointer(),
		loader_address<void>(facts::kRela + delta));
	EXPECT_EQ(image->rela_size, facts::kRelaSize);
	EXPECT_EQ((void*)image->plt_table.Pointer(),
		loader_address<void>(facts::kPltTable + delta));
	EXPECT_EQ(image->plt_size, facts::kPltSize);
	EXPECT_EQ(image->plt_reloc_type, facts::kPltRelocType);

	uint32 typesSeen = 0;
	for (size_t i = 0; i < TEST_CASE_COUNT(facts::kRelocations); i++) {
		const facts::Relocation& record = facts::kRelocations[i];
		test_set_context("relocation %d (type %u)", (int)i,
			(unsigned)record.type);
		// One bit per type number, which must stay below 32. The five expected types 1, 2, 6, 7
		// and 8 give 0x1c6.
		typesSeen |= 1u << record.type;
		size_t width;
		uint64 expected = expected_value(record, delta, &width);
		uint64 value = 0;
		// Copies four bytes for PC32 into a zeroed value; on little-endian x86-64 that equals the
		// zero-extended uint32 from expected_value().
		memcpy(&value, loader_address<void>(record.offset + delta), width);
		EXPECT_EQ(value, expected);
	}
	test_clear_context();
	// the kernel is linked so that each kind the loader applies occurs
	EXPECT_EQ(typesSeen, 1u << R_X86_64_64 | 1u << R_X86_64_PC32
		| 1u << R_X86_64_GLOB_DAT | 1u << R_X86_64_JUMP_SLOT
		| 1u << R_X86_64_RELATIVE);

	release_image_region(image);
	free(file);
}
