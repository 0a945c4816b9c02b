// The package reader over a few thousand damaged packages: sound packages
// (from the tests' writer) with some header, string-table and tree bytes
// overwritten from a fixed seed, opened, parsed, and every entry's data
// read through the data readers. Nothing may crash, hang or read out of
// bounds: this binary runs on a heap whose blocks end at inaccessible
// pages, the kits are built to trap on undefined behaviour, and an alarm
// ends a hang.

#include <stdio.h>
#include <stdlib.h>

#include <package/kpkg/PackageDataReader.h>
#include <package/kpkg/PackageReaderImpl.h>
#include <support/MemoryIO.h>

#include "fuzz_random.h"
#include "memory_tree.h"
#include "package_recorder.h"
#include "test.h"

#include <host/process.h>

using namespace BPackageKit;
using namespace BPackageKit::BKPKG::BPrivate;

namespace {

const int32 kPackagesPerBase = 2500;
const unsigned kAlarmSeconds = 600;

const uint64 kSeed = 0x5eedface0bad1deaULL;


struct Statistics {
	int32 packages;
	int32 opened;
	int32 parsed;
	int64 entries;
	int64 bytesRead;
};

Statistics sStatistics;


class SilentOutput : public BErrorOutput {
public:
	virtual void PrintErrorVarArgs(const char* format, va_list args) {}
};


// Reads every entry's data, as a package file system would.
class ReadingHandler : public BPackageContentHandler {
public:
	ReadingHandler(BAbstractBufferedDataReader* heap) : fHeap(heap) {}

	virtual status_code HandleEntry(BPackageEntry* entry)
	{
		sStatistics.entries++;
		return STATUS_OK;
	}

	virtual status_code HandleEntryAttribute(BPackageEntry* entry,
		BPackageEntryAttribute* attribute)
	{
		_Read(attribute->Data());
		return STATUS_OK;
	}

	virtual status_code HandleEntryDone(BPackageEntry* entry)
	{
		_Read(entry->Data());
		if (entry->SymlinkPath() != NULL)
			strlen(entry->SymlinkPath());
		return STATUS_OK;
	}

	virtual status_code HandlePackageAttribute(
		const BPackageInfoAttributeValue& value)
	{
		return STATUS_OK;
	}

	virtual void HandleErrorOccurred() {}

private:
	void _Read(const BPackageData& data)
	{
		BPackageDataReaderFactory factory;
		BAbstractBufferedDataReader* reader;
		if (factory.CreatePackageDataReader(fHeap, data, reader) != STATUS_OK)
			return;
		static uint8 buffer[3000];
		uint64 size = min_c(data.Size(), (uint64)200000);
		for (uint64 offset = 0; offset < size; offset += sizeof(buffer)) {
			size_t bytes = min_c(size - offset, (uint64)sizeof(buffer));
			if (reader->ReadData(offset, buffer, bytes) != STATUS_OK)
				break;
			sStatistics.bytesRead += bytes;
		}
		delete reader;
	}

	BAbstractBufferedDataReader* fHeap;
};


enum {
	kEntry = B_KPKG_ATTRIBUTE_ID_DIRECTORY_ENTRY,
	kFileType = B_KPKG_ATTRIBUTE_ID_FILE_TYPE,
	kData = B_KPKG_ATTRIBUTE_ID_DATA,
};


// A tree with nested entries, strings from the table and inline, heap data
// over several chunks, inline data, links, extended attributes and
// compound package attributes.
void
write_base(PackageWriter& writer, size_t fileSize)
{
	uint8* data = (uint8*)malloc(fileSize);
	for (size_t i = 0; i < fileSize; i++)
		data[i] = i * 13;
	uint64 big = writer.AddFileData(data, fileSize);
	uint64 small = writer.AddFileData("small file", 10);
	free(data);

	PackageSection& tocSection = writer.TOCSection();
	uint64 system = tocSection.AddString("system");
	uint64 kernel = tocSection.AddString("kernel");
	AttributeTree& toc = writer.TOC();
	toc.StringReference(kEntry, system, true).UInt(kFileType, 1)
		.StringReference(kEntry, kernel, true).HeapData(kData, fileSize, big)
			.UInt(B_KPKG_ATTRIBUTE_ID_FILE_MTIME, 12345)
			.String(B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE, "type", true)
				.UInt(B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE_TYPE, 7)
				.InlineData(kData, "abc", 3).End()
			.End()
		.String(kEntry, "sub", true).UInt(kFileType, 1)
			.String(kEntry, "a", true).HeapData(kData, 10, small).End()
			.String(kEntry, "b", true).InlineData(kData, "12345678", 8).End()
			.End()
		.String(kEntry, "link", true).UInt(kFileType, 2)
			.String(B_KPKG_ATTRIBUTE_ID_SYMLINK_PATH, "sub/a").End()
		.End();
	toc.End();

	PackageSection& attributes = writer.AttributesSection();
	uint64 name = attributes.AddString("demo");
	attributes.tree
		.StringReference(B_KPKG_ATTRIBUTE_ID_PACKAGE_NAME, name)
		.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR, "1", true)
			.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MINOR, "2").End()
		.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_PROVIDES, "demo", true)
			.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR, "1").End()
		.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_USER, "u", true)
			.String(B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_GROUP, "g").End()
		.UInt(B_KPKG_ATTRIBUTE_ID_PACKAGE_ARCHITECTURE, 1)
		.End();
	writer.Write();
}


uint64
interesting_value()
{
	static const uint64 kValues[] = {
		0, 1, 2, 7, 8, 9, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x10000, 0x10001,
		0x7fffffff, 0x80000000, 0xffffffff, 0x100000000ULL, ~(uint64)0,
		(uint64)1 << 63, 79, 80, 81,
	};
	if (random_below(2) == 0)
		return kValues[random_below(TEST_CASE_COUNT(kValues))];
	return next_random();
}


// Big-endian fields of the header, bytes of the sections (the heap's end).
void
damage(uint8* package, size_t size, size_t sectionsStart)
{
	int32 changes = 1 + random_below(3);
	for (int32 i = 0; i < changes; i++) {
		bool header = random_below(4) == 0;
		size_t position = header ? random_below(80)
			: sectionsStart + random_below(size - sectionsStart);
		uint64 value = interesting_value();
		size_t width = (size_t)1 << random_below(4);
		switch (random_below(4)) {
			case 0:
				package[position] ^= 1 << random_below(8);
				break;
			case 1:
				package[position] = next_random();
				break;
			default:
				for (size_t j = 0; j < width && position + j < size; j++)
					package[position + j] = value >> (8 * (width - 1 - j));
				break;
		}
	}
}


void
fuzz(const PackageWriter& base, size_t sectionsStart)
{
	uint8* package = (uint8*)malloc(base.Size());
	ASSERT_TRUE(package != NULL);
	SilentOutput output;
	for (int32 i = 0; i < kPackagesPerBase && !test_current_failed(); i++) {
		test_set_context("package %d", (int)i);
		memcpy(package, base.Data(), base.Size());
		damage(package, base.Size(), sectionsStart);
		// sometimes the file ends early
		size_t size = random_below(8) == 0
			? random_below(base.Size()) : base.Size();
		sStatistics.packages++;

		PackageReaderImpl reader(&output);
		if (reader.Init(new BMemoryIO((const void*)package, size), true, 0,
				NULL) != STATUS_OK) {
			continue;
		}
		sStatistics.opened++;
		ReadingHandler handler(reader.RawHeapReader());
		if (reader.ParseContent(&handler) == STATUS_OK)
			sStatistics.parsed++;
	}
	test_clear_context();
	free(package);
}

}	// namespace


TEST(PackageCorruption, DamagedPackagesAreReadSafely)
{
	memory_tree_reset_vfs();
	fuzz_random_seed(kSeed);
	host_alarm(kAlarmSeconds);
	// one chunk, and three with a short last one
	static const size_t kFileSizes[] = { 5000, 3 * 65536 - 1000 };
	for (size_t i = 0; i < TEST_CASE_COUNT(kFileSizes); i++) {
		PackageWriter base;
		write_base(base, kFileSizes[i]);
		kpkg_header& header = base.Header();
		fuzz(base, base.Size() - header.toc_length - header.attributes_length);
	}
	host_alarm(0);

	char summary[256];
	snprintf(summary, sizeof(summary), "%d packages, %d opened, %d parsed, "
		"%lld entries, %lld bytes read\n", (int)sStatistics.packages,
		(int)sStatistics.opened, (int)sStatistics.parsed,
		(long long)sStatistics.entries, (long long)sStatistics.bytesRead);
	host_write_string(HOST_STDOUT, summary);

	// the damage must leave packages to parse, and refuse others
	EXPECT_EQ(sStatistics.packages, 2 * kPackagesPerBase);
	EXPECT_GT(sStatistics.opened, sStatistics.packages / 4);
	EXPECT_GT(sStatistics.parsed, sStatistics.packages / 20);
	EXPECT_LT(sStatistics.parsed, sStatistics.opened);
}
