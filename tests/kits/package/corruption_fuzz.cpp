// The package reader and the package file system over a few thousand
// damaged packages: sound packages (from the tests' writer, with an
// uncompressed heap, and from mkkpkg with zlib and zstd heaps, made by
// make_fuzz_bases.sh in the working directory) with some header, string-
// table, tree or heap bytes overwritten from a fixed seed, opened, parsed,
// and every entry's data read through the data readers; then mounted, and
// every file read through the VFS. Nothing may crash, hang or read out of
// bounds: this binary runs on a heap whose blocks end at inaccessible
// pages, the kits are built to trap on undefined behaviour, and an alarm
// ends a hang. Every mount must give back all the memory it took.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/heap.h>
#include <boot/packagefs.h>

#include <package/kpkg/PackageDataReader.h>
#include <package/kpkg/PackageReaderImpl.h>
#include <support/MemoryIO.h>

#include "fuzz_random.h"
#include "memory_tree.h"
#include "package_recorder.h"
#include "test.h"

#include <host/host_file.h>
#include <host/process.h>

using namespace BPackageKit;
using namespace BPackageKit::BKPKG::BPrivate;

namespace {

const int32 kPackagesPerBase = 2500;
const unsigned kAlarmSeconds = 600;

const uint64 kSeed = 0x5eedface0bad1deaULL;

// as much of each file as is read
const uint64 kReadLimit = 200000;
const int32 kMaxDepth = 600;
const char* const kPackagePath = "/fuzz/package.kpkg";


struct Statistics {
	int32 packages;
	int32 opened;
	int32 parsed;
	int32 mounted;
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
		uint64 size = min_c(data.Size(), kReadLimit);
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


// Reads the node and everything below it through the VFS.
void
read_tree(Node* node, int32 depth)
{
	static uint8 buffer[40000];
	if (S_ISLNK(node->Type())) {
		node->ReadLink((char*)buffer, sizeof(buffer));
		return;
	}
	if (S_ISREG(node->Type())) {
		int fd = open_node(node, O_RDONLY);
		for (uint64 offset = 0; fd >= 0 && offset < kReadLimit;
				offset += sizeof(buffer)) {
			ssize_t bytes = read(fd, buffer, sizeof(buffer));
			if (bytes <= 0)
				break;
			sStatistics.bytesRead += bytes;
		}
		close(fd);
		return;
	}
	Directory* directory = static_cast<Directory*>(node);
	void* cookie;
	if (depth >= kMaxDepth || directory->Open(&cookie, O_RDONLY) != STATUS_OK)
		return;
	Node* child;
	while (directory->GetNextNode(cookie, &child) == STATUS_OK)
		read_tree(child, depth + 1);
	directory->Close(cookie);
}


// The package as a file of the VFS, mounted and read; the mount must give
// back all it took.
void
mount_and_read(MemoryFile* file, const uint8* package, size_t size)
{
	ASSERT_EQ(file->SetContents(package, size), STATUS_OK);
	size_t available = heap_available();
	int fd = open(kPackagePath, O_RDONLY);
	ASSERT_GE(fd, 0);
	Directory* root;
	if (packagefs_mount_file(fd, NULL, root) == STATUS_OK) {
		sStatistics.mounted++;
		close(fd);
		read_tree(root, 0);
		root->Release();
	} else
		close(fd);
	EXPECT_EQ((size_t)heap_available(), available);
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


// Damage lands in the header or from sectionsStart on.
void
fuzz(const char* name, const uint8* base, size_t baseSize,
	size_t sectionsStart, MemoryFile* file)
{
	uint8* package = (uint8*)malloc(baseSize);
	ASSERT_TRUE(package != NULL);
	SilentOutput output;
	for (int32 i = 0; i < kPackagesPerBase && !test_current_failed(); i++) {
		test_set_context("%s package %d", name, (int)i);
		memcpy(package, base, baseSize);
		damage(package, baseSize, sectionsStart);
		// sometimes the file ends early
		size_t size = random_below(8) == 0
			? random_below(baseSize) : baseSize;
		sStatistics.packages++;

		mount_and_read(file, package, size);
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


// A base made by make_fuzz_bases.sh, read into memory; null when it cannot
// be read.
uint8*
load_base(const char* path, size_t* _size)
{
	HostFileNode* node;
	if (host_file_open(path, false, &node) != STATUS_OK)
		return NULL;
	size_t size = node->Size();
	uint8* data = (uint8*)malloc(size);
	if (data != NULL && node->ReadAt(NULL, 0, data, size) != (ssize_t)size) {
		free(data);
		data = NULL;
	}
	node->Release();
	*_size = size;
	return data;
}


// The packages of one base, damaged from the seed of the test case
// caseIndex (each base is a test case of its own, so that ctest runs them
// side by side), then what became of them: the damage must leave packages
// to parse, and refuse others.
void
fuzz_base(const char* name, const uint8* base, size_t size,
	size_t sectionsStart, int caseIndex)
{
	memory_tree_reset_vfs();
	MemoryDirectory* volume = memory_tree_directory(NULL, "fuzz");
	MemoryFile* file = memory_tree_file(volume, "package.kpkg", "", 0);
	ASSERT_TRUE(file != NULL);
	ASSERT_EQ(memory_tree_mount(volume), STATUS_OK);

	sStatistics = Statistics();
	fuzz_random_seed(fuzz_case_seed(kSeed, caseIndex));
	host_alarm(kAlarmSeconds);
	fuzz(name, base, size, sectionsStart, file);
	host_alarm(0);
	volume->Release();

	char summary[256];
	snprintf(summary, sizeof(summary), "%s: %d packages, %d opened, %d "
		"parsed, %d mounted, %lld entries, %lld bytes read\n", name,
		(int)sStatistics.packages, (int)sStatistics.opened,
		(int)sStatistics.parsed, (int)sStatistics.mounted,
		(long long)sStatistics.entries, (long long)sStatistics.bytesRead);
	host_write_string(HOST_STDOUT, summary);

	EXPECT_EQ(sStatistics.packages, kPackagesPerBase);
	// the file system refuses trees the reader lets pass (links without a
	// target, entries inside files)
	EXPECT_LE(sStatistics.mounted, sStatistics.parsed);
	EXPECT_GT(sStatistics.mounted, sStatistics.parsed * 9 / 10);
	EXPECT_GT(sStatistics.opened, sStatistics.packages / 4);
	EXPECT_GT(sStatistics.parsed, sStatistics.packages / 20);
	EXPECT_LT(sStatistics.parsed, sStatistics.opened);
}


// A base from the tests' writer, with an uncompressed heap.
void
fuzz_written_base(size_t fileSize, int caseIndex)
{
	PackageWriter base;
	write_base(base, fileSize);
	kpkg_header& header = base.Header();
	fuzz_base("uncompressed", base.Data(), base.Size(),
		base.Size() - header.toc_length - header.attributes_length,
		caseIndex);
}


// A base made by make_fuzz_bases.sh.
void
fuzz_made_base(const char* path, int caseIndex)
{
	size_t size;
	uint8* base = load_base(path, &size);
	test_set_context("%s (made by make_fuzz_bases.sh)", path);
	ASSERT_TRUE(base != NULL);
	fuzz_base(path, base, size, sizeof(kpkg_header), caseIndex);
	free(base);
}

}	// namespace


TEST(PackageCorruption, DamagedPackagesOfOneChunk)
{
	fuzz_written_base(5000, 0);
}


// with a short last chunk
TEST(PackageCorruption, DamagedPackagesOfThreeChunks)
{
	fuzz_written_base(3 * 65536 - 1000, 1);
}


// the sections lie compressed in the heap, which may be hit anywhere
TEST(PackageCorruption, DamagedZlibPackages)
{
	fuzz_made_base("zlib.kpkg", 2);
}


TEST(PackageCorruption, DamagedZstdPackages)
{
	fuzz_made_base("zstd.kpkg", 3);
}
