// The ELF loader on a hand-made module: placing, zero-filling, symbols and
// relocation as the file asks, and refusal of every kind of damaged file
// with its status, its log line and nothing left behind.

#include <stdio.h>
#include <string.h>

#include <boot/heap.h>
#include <generic/debug_log.h>

#include "elf_test_image.h"
#include "settings_records.h"
#include "test.h"

using namespace elf_test;

namespace {

const uint8 kPoison = 0xa5;


// Searches from a position taken with debug_log_position() before the step under test, so a line
// logged by an earlier case cannot satisfy this one. The match is a plain substring, so text may
// be just the start of a line.
bool
log_since_contains(size_t position, const char* text)
{
	return strstr(platform_debug_get_log_buffer(NULL) + position, text)
		!= NULL;
}


// Follows the actual status, not the expected one: an image that loads although a refusal was
// expected is recorded as a failure but still returned, so the caller can release its region. NULL
// means there is nothing to release.
preloaded_elf64_image*
load(ElfFile& file, TestElf& elf, status_code expected = STATUS_OK)
{
	preloaded_image* image = NULL;
	status_code status = file.Load(elf.bytes, sizeof(elf.bytes), &image);
	EXPECT_EQ(status, expected);
	return status == STATUS_OK ? (preloaded_elf64_image*)image : NULL;
}


// Translates a kernel address to where the loader can reach it, then copies, so the place needs no
// alignment. The address must lie in the region of an image that has not been released yet.
uint64
read64(uint64 kernelAddress)
{
	uint64 value;
	memcpy(&value, loader_address<void>(kernelAddress), sizeof(value));
	return value;
}


// Fills the six 8-byte places the relocation records aim at. kPlaces counts from the image base
// while the data region starts at kData, hence the difference. Call it after any comparison with
// the file's bytes and before elf_relocate_image(), or it wipes out the results.
void
poison_places(preloaded_elf64_image* image)
{
	memset(loader_address<void>(image->data_region.start + kPlaces - kData),
		kPoison, 8 * 6);
}

}	// namespace


TEST(ELFLoader, PlacesModuleAndRelocatesIt)
{
	ElfFile file;
	TestElf elf;
	build_test_elf(elf, 0);
	preloaded_elf64_image* image = load(file, elf);
	ASSERT_TRUE(image != NULL);

	// a module linked at 0 gets its kernel address from the window
	const elf_region& text = image->text_region;
	const elf_region& data = image->data_region;
	// Linked at 0, the module has its load address as delta, so each offset in the file's layout
	// becomes a kernel address by adding K.
	uint64 K = text.start;
	EXPECT_GE(K, 0xffffffff82000000ULL);
	EXPECT_EQ(K % kPageSize, 0u);
	EXPECT_EQ(text.size, 0x2000u);
	EXPECT_EQ(text.delta, (int64)K);
	// The data region keeps its linked distance from the text region; PC-relative code and records
	// between the two depend on that.
	EXPECT_EQ(data.start, K + kData);
	EXPECT_EQ(data.size, 0x2000u);
	EXPECT_EQ(data.delta, (int64)K);
	EXPECT_EQ(image->elf_class, ELFCLASS64);
	EXPECT_EQ(image->elf_header.e_entry, K + kCode);
	EXPECT_EQ(image->dynamic_section.start, K + kData);
	EXPECT_EQ(image->dynamic_section.size, kDynamicCount * sizeof(Elf64_Dyn));

	EXPECT_MEMEQ(loader_address<void>(K), elf.bytes, kTextEnd);
	EXPECT_MEMEQ(loader_address<void>(K + kData), elf.bytes + kData,
		kDataFileSize);
	// the bss, and the text region's page after its file bytes
	static const uint8 kZeros[0x2000] = {};
	// Runs to the end of the region, not just to the segment's memory size, so the padding of the
	// last page must be zero as well.
	EXPECT_MEMEQ(loader_address<void>(K + kData + kDataFileSize), kZeros,
		0x2000 - kDataFileSize);
	EXPECT_MEMEQ(loader_address<void>(K + kTextEnd), kZeros,
		0x2000 - kTextEnd);

	ASSERT_EQ(image->symbol_count, 3u);
	EXPECT_MEMEQ(image->symbols.Pointer(), elf.At<void>(kSymbolTable),
		3 * sizeof(Elf64_Sym));
	EXPECT_EQ(image->symbol_strings_size, sizeof(kStrings));
	EXPECT_MEMEQ(image->symbol_strings.Pointer(), kStrings, sizeof(kStrings));

	poison_places(image);
	ASSERT_EQ(elf_relocate_image(image), STATUS_OK);
	EXPECT_EQ((void*)image->dynamic_symbols.Pointer(),
		loader_address<void>(K + kSymbols));
	EXPECT_EQ((void*)image->rela_table.Pointer(),
		loader_address<void>(K + kRela));
	EXPECT_EQ(image->rela_size, kRelaCount * sizeof(Elf64_Rela));
	EXPECT_EQ((void*)image->plt_table.Pointer(),
		loader_address<void>(K + kPlt));
	EXPECT_EQ(image->plt_size, sizeof(Elf64_Rela));
	EXPECT_EQ(image->plt_reloc_type, (uint64)DT_RELA);
	// The module carries RELA records, so the REL table stays unset.
	EXPECT_TRUE(image->rel_table == NULL);

	// Place 0 keeps its poison, so no record may write there. Places 1 and 2 hold a symbol that
	// moved with the image, the second with an addend of 8, while the absolute value in place 3
	// gets no K. In the PC-relative place 4 K cancels out: (K + kValue - 4) - (K + place).
	EXPECT_EQ(read64(K + elf.Place(0)), 0xa5a5a5a5a5a5a5a5ULL);
	EXPECT_EQ(read64(K + elf.Place(1)), K + kValue);
	EXPECT_EQ(read64(K + elf.Place(2)), K + kValue + 8);
	EXPECT_EQ(read64(K + elf.Place(3)), kAbsoluteValue);
	// 32 bits, the rest of the place untouched
	EXPECT_EQ(read64(K + elf.Place(4)),
		0xa5a5a5a500000000ULL | (uint32)(kValue - 4 - elf.Place(4)));
	// Written by the single record of the PLT table, not by the RELA table.
	EXPECT_EQ(read64(K + elf.Place(5)), K + kValue);

	release_image_region(image);
}


// Linked where the kernel is linked, the image gets its link address.
TEST(ELFLoader, KernelLinkAddressIsKept)
{
	ElfFile file;
	TestElf elf;
	// Lies below 0xffffffff82000000, the lowest address the module test accepts, so a start equal
	// to kBase shows that the link address was honoured and no window address was handed out.
	const uint64 kBase = 0xffffffff80000000ULL;
	build_test_elf(elf, kBase);
	preloaded_elf64_image* image = load(file, elf);
	ASSERT_TRUE(image != NULL);
	EXPECT_EQ(image->text_region.start, kBase);
	EXPECT_EQ(image->text_region.delta, 0);
	EXPECT_EQ(image->elf_header.e_entry, kBase + kCode);
	ASSERT_EQ(elf_relocate_image(image), STATUS_OK);
	// Place() is an offset from the image base whatever the link address, so the base is added
	// here just as K is above.
	EXPECT_EQ(read64(kBase + elf.Place(2)), kBase + kValue + 8);
	release_image_region(image);
}


namespace {

struct HostileCase {
	const char* name;
	void (*damage)(TestElf& elf);
	status_code load;		// the load's status
	// Rows whose load is refused put 0 here; it is not looked at unless an image comes back.
	status_code relocate;	// the relocation's, when the load succeeds
	// Found by substring, so a row may leave out the part of the line with changing numbers.
	const char* log;		// a line the log must get, or null
};

// Makes a captureless lambda, which converts to the plain function pointer in the tables. A comma
// outside parentheses in the body would split the macro argument; an empty body is fine.
#define DAMAGE(body) [](TestElf& elf) { body; }

// Rows with a load error come first, then those that load and fail in relocation. Several values
// sit right at a limit. The image spans 0x4000 bytes, so an 8-byte write at 0x3ffc ends at 0x4004,
// and an offset of -4 wraps to just below K. Symbol 512 at 24 bytes each starts 0x3000 into its
// table, beyond the 0x2000-byte text region. The oversized image is 0x2000 + 0x80000000 =
// 0x80002000 bytes, the number in its log line.
const HostileCase kHostileCases[] = {
	{ "32-bit file", DAMAGE(elf.Header().e_ident[EI_CLASS] = ELFCLASS32),
		STATUS_BAD_ARGUMENT_TYPE, 0, NULL },
	{ "big-endian", DAMAGE(elf.Header().e_ident[EI_DATA] = 2),
		STATUS_BAD_ARGUMENT_TYPE, 0, NULL },
	{ "bad magic", DAMAGE(elf.Header().e_ident[1] = 'e'),
		STATUS_BAD_ARGUMENT_TYPE, 0, NULL },
	{ "no program headers offset", DAMAGE(elf.Header().e_phoff = 0),
		STATUS_BAD_ARGUMENT_TYPE, 0, NULL },
	{ "program header size", DAMAGE(elf.Header().e_phentsize = 32),
		STATUS_BAD_ARGUMENT_TYPE, 0, NULL },
	{ "program headers past the end",
		DAMAGE(elf.Header().e_phoff = kFileSize - 8), STATUS_ERROR, 0, NULL },
	{ "program header count", DAMAGE(elf.Header().e_phnum = 0xffff),
		STATUS_ERROR, 0, NULL },
	{ "program headers at a negative offset",
		DAMAGE(elf.Header().e_phoff = ~(uint64)0 - 8), STATUS_ERROR, 0, NULL },
	{ "no program headers", DAMAGE(elf.Header().e_phnum = 0),
		STATUS_BAD_DATA, 0, "Couldn't find both text and data segment!\n" },
	{ "no text segment", DAMAGE(elf.Program(kTextHeader).p_flags = PF_R),
		STATUS_BAD_DATA, 0, "Couldn't find both text and data segment!\n" },
	{ "more file than memory bytes",
		DAMAGE(elf.Program(kDataHeader).p_filesz = kDataMemorySize + 1),
		STATUS_BAD_DATA, 0, "elf: segment 1 has more file than memory bytes\n" },
	{ "segment beyond any file",
		DAMAGE(elf.Program(kDataHeader).p_offset = (uint64)INT64_MAX - 8),
		STATUS_BAD_DATA, 0, "elf: segment 1 runs past the end" },
	{ "segment wrapping the address space",
		DAMAGE(elf.Program(kDataHeader).p_vaddr = ~(uint64)0 - 0xfff),
		STATUS_BAD_DATA, 0, "elf: segment 1 runs past the end" },
	{ "segment reaching the last page",
		DAMAGE(elf.Program(kDataHeader).p_memsz = ~(uint64)0 - 0x2000 - 0x800),
		STATUS_BAD_DATA, 0, "elf: segment 1 runs past the end" },
	{ "overlapping segments",
		DAMAGE(elf.Program(kDataHeader).p_vaddr = kTextEnd),
		STATUS_BAD_DATA, 0, "elf: text and data segments overlap\n" },
	{ "image too large",
		DAMAGE(elf.Program(kDataHeader).p_memsz = 1ULL << 31),
		STATUS_BAD_DATA, 0, "elf: image of 0x80002000 bytes is too large\n" },
	{ "dynamic section outside the segments",
		DAMAGE(elf.Program(kDynamicHeader).p_memsz = 0x3000),
		STATUS_BAD_DATA, 0, "elf: dynamic section outside the segments\n" },
	{ "segment past the end of the file",
		DAMAGE(elf.Program(kDataHeader).p_offset = kFileSize - 0x10),
		STATUS_BAD_DATA, 0, "error reading in seg 1\n" },
	{ "no dynamic section",
		DAMAGE(elf.Program(kDynamicHeader).p_type = PT_GNU_STACK), STATUS_OK,
		STATUS_ERROR, "unhandled pheader type 0x6474e551\n" },
	{ "no symbol table", DAMAGE(elf.Dynamic(0).d_tag = 0x6ffffef5),
		STATUS_OK, STATUS_ERROR, NULL },
	{ "symbol table outside the image",
		DAMAGE(elf.Dynamic(0).d_un.d_ptr = 0x4000 - 8), STATUS_OK,
		STATUS_BAD_DATA,
		"elf: a table of the dynamic section lies outside the image\n" },
	{ "relocation table outside the image",
		DAMAGE(elf.Dynamic(1).d_un.d_ptr = 0x10000), STATUS_OK,
		STATUS_BAD_DATA,
		"elf: a table of the dynamic section lies outside the image\n" },
	{ "relocation table size beyond the image",
		DAMAGE(elf.Dynamic(2).d_un.d_val = 1ULL << 40), STATUS_OK,
		STATUS_BAD_DATA,
		"elf: a table of the dynamic section lies outside the image\n" },
	{ "PLT table wrapping around",
		DAMAGE(elf.Dynamic(4).d_un.d_val = ~(uint64)0 - 0x100), STATUS_OK,
		STATUS_BAD_DATA,
		"elf: a table of the dynamic section lies outside the image\n" },
	{ "relocation outside the image",
		DAMAGE(elf.Rela(2).r_offset = 0x5000), STATUS_OK, STATUS_BAD_DATA,
		"elf: relocation 2 writes outside the image\n" },
	{ "relocation just past the image",
		DAMAGE(elf.Rela(1).r_offset = 0x4000), STATUS_OK, STATUS_BAD_DATA,
		"elf: relocation 1 writes outside the image\n" },
	{ "relocation across the image's end",
		DAMAGE(elf.Rela(3).r_offset = 0x4000 - 4), STATUS_OK, STATUS_BAD_DATA,
		"elf: relocation 3 writes outside the image\n" },
	{ "relocation below the image",
		DAMAGE(elf.Rela(2).r_offset = ~(uint64)0 - 3), STATUS_OK,
		STATUS_BAD_DATA, "elf: relocation 2 writes outside the image\n" },
	{ "symbol index past the table",
		DAMAGE(elf.Rela(2).r_info = (uint64)0xffffffff << 32 | R_X86_64_64),
		STATUS_OK, STATUS_BAD_DATA,
		"elf: symbol 4294967295 lies past the dynamic symbol table\n" },
	{ "symbol index past the region",
		DAMAGE(elf.Rela(2).r_info = (uint64)0x200 << 32 | R_X86_64_64),
		STATUS_OK, STATUS_BAD_DATA,
		"elf: symbol 512 lies past the dynamic symbol table\n" },
	{ "undefined symbol", DAMAGE(elf.Symbol(1).st_shndx = SHN_UNDEF),
		STATUS_OK, STATUS_SYMBOL_NOT_FOUND, NULL },
	{ "common symbol", DAMAGE(elf.Symbol(2).st_shndx = SHN_COMMON),
		STATUS_OK, STATUS_ERROR, NULL },
	{ "unknown relocation type",
		DAMAGE(elf.Rela(1).r_info = 37), STATUS_OK, STATUS_BAD_DATA,
		"arch_elf_relocate_rela: unhandled relocation type 37\n" },
	{ "PC-relative distance too far",
		DAMAGE(elf.Rela(4).r_addend = 1LL << 40), STATUS_OK, STATUS_BAD_DATA,
		"elf: PC32 relocation out of range\n" },
	{ "REL records", DAMAGE(elf.Dynamic(5).d_un.d_val = DT_REL), STATUS_OK,
		STATUS_ERROR, "arch_elf_relocate_rel: not supported on x86_64\n" },
};

}	// namespace


TEST(ELFLoader, HostileFilesAreRefusedCleanly)
{
	ElfFile file;
	for (size_t i = 0; i < TEST_CASE_COUNT(kHostileCases); i++) {
		const HostileCase& testCase = kHostileCases[i];
		test_set_context("%s", testCase.name);
		TestElf elf;
		build_test_elf(elf, 0);
		testCase.damage(elf);

		// Stored before the heap, regions and log position are noted, so the comparisons below
		// cover the load and relocation and not this step.
		ASSERT_EQ(file.File()->SetContents(elf.bytes, sizeof(elf.bytes)),
			STATUS_OK);
		int heap = heap_available();
		void* nextBlock = next_kernel_args_block();
		int32 regions = region_count();
		size_t logged = debug_log_position();
		preloaded_elf64_image* image = load(file, elf, testCase.load);
		if (image != NULL) {
			poison_places(image);
			EXPECT_EQ(elf_relocate_image(image), testCase.relocate);
			// Just the region count and heap are expected to recover on this path; the next
			// kernel-arguments block is compared for refused files alone.
			release_image_region(image);
		} else {
			// the record and any region went back
			EXPECT_EQ(next_kernel_args_block(), nextBlock);
			EXPECT_EQ(region_count(), regions);
		}
		if (testCase.log != NULL)
			EXPECT_TRUE(log_since_contains(logged, testCase.log));
		// Checked for both outcomes, and after the release, so temporary buffers must be gone
		// whether the load or the relocation failed.
		EXPECT_EQ(heap_available(), heap);
	}
	test_clear_context();
}


// Relocation stops at the first bad record: the PLT table comes before the
// RELA table, the records before the bad one are applied and nothing after
// it is written.
TEST(ELFLoader, RelocationStopsAtTheFirstBadRecord)
{
	ElfFile file;
	TestElf elf;
	build_test_elf(elf, 0);
	// Far past the 0x4000-byte image, so the fourth RELA record is the bad one.
	elf.Rela(3).r_offset = 0x9000;
	preloaded_elf64_image* image = load(file, elf);
	ASSERT_TRUE(image != NULL);
	poison_places(image);
	EXPECT_EQ(elf_relocate_image(image), STATUS_BAD_DATA);
	uint64 K = image->text_region.start;
	// Place 5 shows that the PLT table ran, place 2 that an earlier RELA record was applied, and
	// the poison in place 4 that the record after the bad one was not reached.
	EXPECT_EQ(read64(K + elf.Place(5)), K + kValue);
	EXPECT_EQ(read64(K + elf.Place(2)), K + kValue + 8);
	EXPECT_EQ(read64(K + elf.Place(4)), 0xa5a5a5a5a5a5a5a5ULL);
	release_image_region(image);
}


namespace {

struct SymbolCase {
	const char* name;
	void (*damage)(TestElf& elf);
	// The expected count; 0 also means that both the symbol and the string pointer must be null.
	uint32 symbols;
};

// Section 1 is the symbol table and section 2 its strings. An offset of -5 plus a size of 5 or
// more wraps past zero, so a bare sum would seem to lie inside the file. 200 section headers of 64
// bytes take 0x3200 bytes.
const SymbolCase kSymbolCases[] = {
	{ "sound", DAMAGE(), 3 },
	{ "linked section not a string table",
		DAMAGE(elf.Section(2).sh_type = SHT_SYMTAB), 0 },
	{ "linked section out of range", DAMAGE(elf.Section(1).sh_link = 3), 0 },
	{ "no section headers", DAMAGE(elf.Header().e_shoff = 0), 0 },
	{ "section header size", DAMAGE(elf.Header().e_shentsize = 40), 0 },
	{ "section headers past the end",
		DAMAGE(elf.Header().e_shnum = 200), 0 },
	{ "symbol table past the end",
		DAMAGE(elf.Section(1).sh_size = kFileSize), 0 },
	{ "string table wrapping",
		DAMAGE(elf.Section(2).sh_offset = ~(uint64)0 - 4), 0 },
	{ "empty symbol table", DAMAGE(elf.Section(1).sh_size = 0), 0 },
};

}	// namespace


TEST(ELFLoader, DamagedSymbolTablesLeaveTheImageWithoutSymbols)
{
	ElfFile file;
	for (size_t i = 0; i < TEST_CASE_COUNT(kSymbolCases); i++) {
		test_set_context("%s", kSymbolCases[i].name);
		TestElf elf;
		build_test_elf(elf, 0);
		kSymbolCases[i].damage(elf);
		ASSERT_EQ(file.File()->SetContents(elf.bytes, sizeof(elf.bytes)),
			STATUS_OK);
		int heap = heap_available();
		preloaded_elf64_image* image = load(file, elf);
		// Symbols are optional: each of these files must still load, with its damaged table left
		// out.
		ASSERT_TRUE(image != NULL);
		EXPECT_EQ(image->symbol_count, kSymbolCases[i].symbols);
		// Both pointers are set or both are null; symbols without their names would be a
		// half-loaded state.
		EXPECT_EQ(image->symbols == NULL, kSymbolCases[i].symbols == 0);
		EXPECT_EQ(image->symbol_strings == NULL, kSymbolCases[i].symbols == 0);
		release_image_region(image);
		EXPECT_EQ(heap_available(), heap);
	}
	test_clear_context();
}


TEST(ELFLoader, SecondSegmentOfAKindIsSkipped)
{
	static const struct {
		uint32 flags;
		const char* message;
	} kCases[] = {
		{ PF_R | PF_W, "elf: rw already handled!\n" },
		{ PF_R | PF_X, "elf: ro already handled!\n" },
	};
	ElfFile file;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("flags %#x", (unsigned)kCases[i].flags);
		TestElf elf;
		build_test_elf(elf, 0);
		// a segment that would run far past the image if it were read
		Elf64_Phdr& extra = elf.Program(kDynamicHeader);
		set_program_header(extra, PT_LOAD, kCases[i].flags, 0, 0x40000,
			kFileSize, 0x100000);
		size_t logged = debug_log_position();
		preloaded_elf64_image* image = load(file, elf);
		ASSERT_TRUE(image != NULL);
		EXPECT_TRUE(log_since_contains(logged, kCases[i].message));
		// The unchanged sizes show that the extra segment did not widen either region.
		EXPECT_EQ(image->text_region.size, 0x2000u);
		EXPECT_EQ(image->data_region.size, 0x2000u);
		EXPECT_MEMEQ(loader_address<void>(image->data_region.start),
			elf.bytes + kData, kDataFileSize);
		release_image_region(image);
	}
	test_clear_context();
}


TEST(ELFLoader, IgnoredProgramHeaderTypes)
{
	static const uint32 kIgnored[] = { PT_INTERP, PT_PHDR, PT_GNU_EH_FRAME,
		0x70000001, 0x70000003 };
	ElfFile file;
	for (size_t i = 0; i < TEST_CASE_COUNT(kIgnored); i++) {
		test_set_context("type %#x", (unsigned)kIgnored[i]);
		TestElf elf;
		build_test_elf(elf, 0);
		// The dynamic header is the one retyped, which is why the section's start is expected to
		// be 0 below. PT_GNU_STACK in the same spot does get logged, as the hostile table expects.
		elf.Program(kDynamicHeader).p_type = kIgnored[i];
		size_t logged = debug_log_position();
		preloaded_elf64_image* image = load(file, elf);
		ASSERT_TRUE(image != NULL);
		EXPECT_FALSE(log_since_contains(logged, "unhandled pheader"));
		EXPECT_EQ(image->dynamic_section.start, 0u);
		release_image_region(image);
	}
	test_clear_context();
}


TEST(ELFLoader, LoadSymbolsSetting)
{
	// Once settings exist, symbols load just for an explicit true; a bare name counts as off. With
	// no settings at all they load. Keep that row last: elf_init() then last ran without settings,
	// and later tests that expect symbols do not call it themselves.
	static const struct {
		const char* settings;
		uint32 symbols;
	} kCases[] = {
		{ "other_setting true\n", 0 },
		{ "load_symbols\n", 0 },
		{ "load_symbols true\n", 3 },
		{ NULL, 3 },
	};
	ElfFile file;
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].settings != NULL
			? kCases[i].settings : "no settings");
		gKernelArgs.driver_settings = NULL;
		if (kCases[i].settings != NULL)
			add_record("kernel", kCases[i].settings);
		// Has to follow the record, so that it sees this case's settings.
		elf_init();
		TestElf elf;
		build_test_elf(elf, 0);
		preloaded_elf64_image* image = load(file, elf);
		ASSERT_TRUE(image != NULL);
		EXPECT_EQ(image->symbol_count, kCases[i].symbols);
		release_image_region(image);
	}
	gKernelArgs.driver_settings = NULL;
	test_clear_context();
}


TEST(ELFLoader, ModulesAreLoadedOncePerInode)
{
	ElfFile file;
	TestElf elf;
	build_test_elf(elf, 0);
	ASSERT_EQ(file.File()->SetContents(elf.bytes, sizeof(elf.bytes)),
		STATUS_OK);
	file.File()->SetInode(4711);
	MemoryFile* other = memory_tree_file(file.Volume(), "other", elf.bytes,
		sizeof(elf.bytes));
	ASSERT_TRUE(other != NULL);
	// Two names with one inode number stand for a hard link.
	other->SetInode(4711);
	// Emptied so that the list holds this test's images alone and the checks on its head and end
	// are exact.
	gKernelArgs.preloaded_images = NULL;

	int32 regions = region_count();
	ASSERT_EQ(elf_load_image(file.Volume(), "image"), STATUS_OK);
	preloaded_image* image = gKernelArgs.preloaded_images;
	ASSERT_TRUE(image != NULL);
	EXPECT_STREQ(image->name.Pointer(), "image");
	EXPECT_EQ(image->inode, 4711u);
	EXPECT_TRUE(image->next == NULL);
	EXPECT_EQ(region_count(), regions + 1);

	// the same file by another name counts as loaded
	EXPECT_EQ(elf_load_image(file.Volume(), "other"), STATUS_OK);
	EXPECT_TRUE(gKernelArgs.preloaded_images.Pointer() == image);
	EXPECT_EQ(region_count(), regions + 1);

	// The bytes are the same as before; a new inode number is enough to make it a separate image,
	// which goes to the head of the list.
	other->SetInode(4712);
	ASSERT_EQ(elf_load_image(file.Volume(), "other"), STATUS_OK);
	EXPECT_STREQ(gKernelArgs.preloaded_images->name.Pointer(), "other");
	EXPECT_TRUE(gKernelArgs.preloaded_images->next.Pointer() == image);

	EXPECT_EQ(elf_load_image(file.Volume(), "missing"), STATUS_NO_SUCH_ENTRY);
	elf.Header().e_ident[EI_CLASS] = ELFCLASS32;
	memory_tree_file(file.Volume(), "old", elf.bytes, sizeof(elf.bytes));
	// A refusal must reach the caller with the loader's own status, as for a file opened directly.
	EXPECT_EQ(elf_load_image(file.Volume(), "old"), STATUS_BAD_ARGUMENT_TYPE);

	// The step to next comes after the release, so release_image_region() must leave the image's
	// record readable.
	for (preloaded_image* loaded = gKernelArgs.preloaded_images;
			loaded != NULL; loaded = loaded->next) {
		release_image_region(loaded);
	}
	gKernelArgs.preloaded_images = NULL;
}


TEST(ELFLoader, NoImagesBesideAKernelOfAnotherClass)
{
	ElfFile file;
	preloaded_image kernel = {};
	kernel.elf_class = ELFCLASS32;
	// Points at a local variable, so it has to be cleared before the test returns.
	gKernelArgs.kernel_image = &kernel;
	TestElf elf;
	build_test_elf(elf, 0);
	// The file is sound and 64-bit; the mismatch with the 32-bit kernel alone causes the refusal.
	// The result is dropped because a refused load leaves no region to release.
	load(file, elf, STATUS_ERROR);
	gKernelArgs.kernel_image = NULL;
}
