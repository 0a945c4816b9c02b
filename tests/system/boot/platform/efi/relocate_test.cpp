// The image's self-relocation, on a small image in memory: base 0x1000
// below the buffer, dynamic entries and records built by each case.

#include <string.h>

#include <efi/arch/x86_64/relocate.h>

#include "test.h"

namespace {

const uint64 kLinkedValue = 0x2468;

struct Image {
	uint64 places[4];
	image_relocation records[4];
	image_dynamic_entry dynamic[8];
};


// The load base as _start would see it, so that base + offset is a place
// in the image; the dynamic section names the records relative to it.
addr_t
base_of(Image& image)
{
	return (addr_t)&image - 0x1000;
}


uint64
offset_of(Image& image, const void* address)
{
	return (addr_t)address - base_of(image);
}


void
init_image(Image& image)
{
	memset(&image, 0, sizeof(image));
	for (uint64& place : image.places)
		place = kLinkedValue;
}


void
set_record(Image& image, int index, uint32 type)
{
	image.records[index].offset = offset_of(image, &image.places[index]);
	image.records[index].info = ((uint64)5 << 32) | type;
	image.records[index].addend = 0x7777;
}


void
set_dynamic(Image& image, bool rela, bool relaSize, bool entrySize,
	uint64 tableSize)
{
	int count = 0;
	// an unrelated tag first: it is ignored
	image.dynamic[count++] = { 0x6ffffef5, 0x1234 };
	if (rela)
		image.dynamic[count++] = { kDynamicRela, offset_of(image, image.records) };
	if (relaSize)
		image.dynamic[count++] = { kDynamicRelaSize, tableSize };
	if (entrySize) {
		image.dynamic[count++]
			= { kDynamicRelaEntrySize, sizeof(image_relocation) };
	}
	image.dynamic[count++] = { kDynamicNull, 0 };
	// entries after the terminator are never read
	image.dynamic[count] = { kDynamicRelaEntrySize, 0 };
}

}	// namespace


TEST(Relocate, AddsTheBaseToRelativeRecordsOnly)
{
	Image image;
	init_image(image);
	set_record(image, 0, kRelocationRelative);
	set_record(image, 1, kRelocationNone);
	set_record(image, 2, 1);	// R_X86_64_64: needs a symbol, skipped
	set_record(image, 3, kRelocationRelative);
	set_dynamic(image, true, true, true, sizeof(image.records));

	EXPECT_EQ(_relocate(base_of(image), image.dynamic), EFI_SUCCESS);
	EXPECT_EQ(image.places[0], kLinkedValue + base_of(image));
	EXPECT_EQ(image.places[1], kLinkedValue);
	EXPECT_EQ(image.places[2], kLinkedValue);
	EXPECT_EQ(image.places[3], kLinkedValue + base_of(image));
}


// Only the low 32 bits of info are the type; the symbol index above them
// does not matter for relative records.
TEST(Relocate, TypeIsTheLowHalfOfInfo)
{
	Image image;
	init_image(image);
	set_record(image, 0, kRelocationRelative);
	image.records[1].offset = offset_of(image, &image.places[1]);
	image.records[1].info = (uint64)kRelocationRelative << 32;
	set_dynamic(image, true, true, true, 2 * sizeof(image_relocation));

	EXPECT_EQ(_relocate(base_of(image), image.dynamic), EFI_SUCCESS);
	EXPECT_EQ(image.places[0], kLinkedValue + base_of(image));
	EXPECT_EQ(image.places[1], kLinkedValue);
}


TEST(Relocate, TableSizeLimitsTheRecords)
{
	struct Case {
		uint64 tableSize;
		int relocated;
	};
	const Case kCases[] = {
		{ 0, 0 },
		{ sizeof(image_relocation), 1 },
		{ 3 * sizeof(image_relocation), 3 },
		// a trailing partial record is not read
		{ 2 * sizeof(image_relocation) + 8, 2 },
	};
	for (const Case& c : kCases) {
		test_set_context("table size %llu", (unsigned long long)c.tableSize);
		Image image;
		init_image(image);
		for (int i = 0; i < 4; i++)
			set_record(image, i, kRelocationRelative);
		set_dynamic(image, true, true, true, c.tableSize);

		EXPECT_EQ(_relocate(base_of(image), image.dynamic), EFI_SUCCESS);
		for (int i = 0; i < 4; i++) {
			EXPECT_EQ(image.places[i],
				kLinkedValue + (i < c.relocated ? base_of(image) : 0));
		}
	}
}


TEST(Relocate, DynamicSectionWithoutTheTable)
{
	struct Case {
		bool rela;
		bool entrySize;
		EFI_STATUS result;
	};
	const Case kCases[] = {
		{ false, false, EFI_SUCCESS },
		{ true, false, EFI_LOAD_ERROR },
		{ false, true, EFI_LOAD_ERROR },
	};
	for (const Case& c : kCases) {
		test_set_context("DT_RELA %d, DT_RELAENT %d", c.rela, c.entrySize);
		Image image;
		init_image(image);
		set_record(image, 0, kRelocationRelative);
		set_dynamic(image, c.rela, true, c.entrySize, sizeof(image_relocation));

		EXPECT_EQ(_relocate(base_of(image), image.dynamic), c.result);
		EXPECT_EQ(image.places[0], kLinkedValue);
	}
	EXPECT_EQ(EFI_LOAD_ERROR, 0x8000000000000001ULL);
}


// A record size of 0 would never get through the table.
TEST(Relocate, RecordSizeTooSmall)
{
	Image image;
	init_image(image);
	set_record(image, 0, kRelocationRelative);
	set_dynamic(image, true, true, true, sizeof(image_relocation));
	image.dynamic[3].value = 0;

	EXPECT_EQ(_relocate(base_of(image), image.dynamic), EFI_LOAD_ERROR);
	EXPECT_EQ(image.places[0], kLinkedValue);
}
