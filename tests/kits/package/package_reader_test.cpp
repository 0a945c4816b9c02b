// The package reader on packages written by the tests' own writer: the
// header and section checks, string tables, attribute trees, entries and
// package attributes, each with the message and status it must give.

#include <package/kpkg/PackageReaderImpl.h>
#include <support/MemoryIO.h>

#include "memory_tree.h"
#include "package_recorder.h"
#include "test.h"

using namespace BPackageKit;
using namespace BPackageKit::BKPKG::BPrivate;

namespace {

// The tests write packages with PackageWriter, read them with PackageReaderImpl and compare the
// status, the printed messages and the handler calls that a ContentRecorder noted down as text. A
// writer is used in a fixed order: file data and attribute trees first, then Write(), and after
// that changes to Header(), which take effect with Patch(). Reading::Read() runs Init() and
// ParseContent() and keeps the outcome for expect_result(). Attribute cases are rows of TreeCase
// tables that run_tree_cases() walks, and write_entry() wraps one entry around the attributes
// under test.
enum {
	kEntry = B_KPKG_ATTRIBUTE_ID_DIRECTORY_ENTRY,
	kFileType = B_KPKG_ATTRIBUTE_ID_FILE_TYPE,
	kPermissions = B_KPKG_ATTRIBUTE_ID_FILE_PERMISSIONS,
	kMTime = B_KPKG_ATTRIBUTE_ID_FILE_MTIME,
	kMTimeNanos = B_KPKG_ATTRIBUTE_ID_FILE_MTIME_NANOS,
	kFileAttribute = B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE,
	kFileAttributeType = B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE_TYPE,
	kData = B_KPKG_ATTRIBUTE_ID_DATA,
	kSymlinkPath = B_KPKG_ATTRIBUTE_ID_SYMLINK_PATH,
	kName = B_KPKG_ATTRIBUTE_ID_PACKAGE_NAME,
	kSummary = B_KPKG_ATTRIBUTE_ID_PACKAGE_SUMMARY,
	kArchitecture = B_KPKG_ATTRIBUTE_ID_PACKAGE_ARCHITECTURE,
	kFlags = B_KPKG_ATTRIBUTE_ID_PACKAGE_FLAGS,
	kVersionMajor = B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MAJOR,
	kVersionMinor = B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MINOR,
	kVersionMicro = B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_MICRO,
	kVersionRevision = B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_REVISION,
	kPreRelease = B_KPKG_ATTRIBUTE_ID_PACKAGE_VERSION_PRE_RELEASE,
	kProvides = B_KPKG_ATTRIBUTE_ID_PACKAGE_PROVIDES,
	kCompatible = B_KPKG_ATTRIBUTE_ID_PACKAGE_PROVIDES_COMPATIBLE,
	kRequires = B_KPKG_ATTRIBUTE_ID_PACKAGE_REQUIRES,
	kOperator = B_KPKG_ATTRIBUTE_ID_PACKAGE_RESOLVABLE_OPERATOR,
	kGlobalWritableFile = B_KPKG_ATTRIBUTE_ID_PACKAGE_GLOBAL_WRITABLE_FILE,
	kUpdateType = B_KPKG_ATTRIBUTE_ID_PACKAGE_WRITABLE_FILE_UPDATE_TYPE,
	kIsDirectory = B_KPKG_ATTRIBUTE_ID_PACKAGE_IS_WRITABLE_DIRECTORY,
	kUserSettingsFile = B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_SETTINGS_FILE,
	kTemplate = B_KPKG_ATTRIBUTE_ID_PACKAGE_SETTINGS_FILE_TEMPLATE,
	kUser = B_KPKG_ATTRIBUTE_ID_PACKAGE_USER,
	kUserHome = B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_HOME,
	kUserGroup = B_KPKG_ATTRIBUTE_ID_PACKAGE_USER_GROUP,
};


// The recorders live here because the reader is local to Read() and gone when the results are
// compared. init and parse have no value until Read() has run.
struct Reading {
	MessageRecorder messages;
	ContentRecorder content;
	status_code init;
	status_code parse;

	// Init, and ParseContent when Init succeeded.
	void Read(PackageWriter& writer, uint32 flags = 0)
	{
		PackageReaderImpl reader(&messages);
		// Nothing here deletes the new BMemoryIO: with true it is handed over to the reader.
		init = reader.Init(new BMemoryIO((const void*)writer.Data(),
			writer.Size()), true, flags, NULL);
		// A failed Init() leaves its status in parse as well, so expect_result() can look at parse
		// alone, whichever step refused the package.
		parse = init == STATUS_OK ? reader.ParseContent(&content) : init;
	}
};


// A TOC of one file holding five heap bytes, and a name attribute.
void
write_basic(PackageWriter& writer)
{
	uint64 offset = writer.AddFileData("hello", 5);
	// The data attribute needs the heap offset from AddFileData(), so the file data goes in first.
	// The first End() closes the list of the entry, the second the top list of the TOC.
	writer.TOC().String(kEntry, "file", true).UInt(kFileType, 0)
		.HeapData(kData, 5, offset).End().End();
	writer.Attributes().String(kName, "demo").End();
	writer.Write();
}


// A null message leaves the text unchecked, while "" demands that nothing was printed.
void
expect_result(Reading& reading, status_code status, const char* message)
{
	EXPECT_EQ(reading.parse, status);
	if (message != NULL)
		EXPECT_STREQ(reading.messages.Text(), message);
}

}	// namespace


TEST(PackageReader, HeaderChecks)
{
	memory_tree_reset_vfs();
	struct Case {
		const char* name;
		// Called between Write() and Patch(). It may change header fields and, through size, how
		// many bytes the reader gets to see. The rows use lambdas without captures, which convert
		// to a plain function pointer.
		void (*change)(PackageWriter& writer, size_t& size);
		status_code status;
		const char* message;
	};
	// The unchanged package has a header of 80 bytes and a heap of 36, so 116 in total. The sizes
	// in the rows, such as 79, 81 and 37, lie one beside these.
	static const Case kCases[] = {
		{ "sound", [](PackageWriter&, size_t&) {}, STATUS_OK, "" },
		{ "79 bytes", [](PackageWriter&, size_t& size) { size = 79; },
			STATUS_BAD_DATA,
			"Error: Invalid package file: Length shorter than header!\n" },
		{ "wrong magic", [](PackageWriter& w, size_t&) {
				w.Header().magic = 0x6b706b68; },
			STATUS_BAD_DATA, "Error: Invalid package file: Invalid magic\n" },
		{ "version 1", [](PackageWriter& w, size_t&) {
				w.Header().version = 1; },
			STATUS_MISMATCHED_VALUES,
			"Error: Invalid/unsupported package file version (1)\n" },
		{ "version 3", [](PackageWriter& w, size_t&) {
				w.Header().version = 3; },
			STATUS_MISMATCHED_VALUES,
			"Error: Invalid/unsupported package file version (3)\n" },
		{ "header size 79", [](PackageWriter& w, size_t&) {
				w.Header().header_size = 79; },
			STATUS_BAD_DATA,
			"Error: Invalid package file: Invalid header size (79)\n" },
		{ "total size one more", [](PackageWriter& w, size_t&) {
				w.Header().total_size++; },
			STATUS_BAD_DATA, NULL },
		{ "total size one less", [](PackageWriter& w, size_t& size) {
				// Here the file loses a byte while the header keeps its total, the reverse of the
				// row before.
				size--; },
			STATUS_BAD_DATA, NULL },
		{ "heap beyond the file", [](PackageWriter& w, size_t&) {
				w.Header().heap_size_compressed = w.Header().total_size + 1; },
			STATUS_BAD_DATA, NULL },
		{ "heap over the header", [](PackageWriter& w, size_t&) {
				// 81 + 36 = 117 no longer agrees with the total of 116.
				w.Header().header_size = 81; },
			STATUS_BAD_DATA, "Error: Invalid package file: Heap size in "
				"header (36) doesn't agree with total file size (116) and "
				"heap offset (81)\n" },
		{ "unknown compression", [](PackageWriter& w, size_t&) {
				w.Header().heap_compression = 3; },
			STATUS_BAD_DATA, "Error: Invalid heap compression\n" },
		{ "uncompressed heap of two sizes", [](PackageWriter& w, size_t&) {
				w.Header().heap_size_uncompressed++; },
			STATUS_BAD_DATA, "Compressed and uncompressed heap sizes (36 vs. "
				"37) don't match for uncompressed heap.\n" },
		{ "attributes beyond the heap", [](PackageWriter& w, size_t&) {
				w.Header().attributes_length = 37; },
			STATUS_BAD_DATA, "Error: package file package attributes section "
				"size is 37 bytes. This is greater than the available "
				"space\n" },
		{ "TOC beyond the heap", [](PackageWriter& w, size_t&) {
				// 36 is the size of the whole heap, which the TOC shares with the file data and
				// the package attributes, so less than that is available.
				w.Header().toc_length = 36; },
			STATUS_BAD_DATA, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s", test.name);
		PackageWriter writer;
		write_basic(writer);
		size_t size = writer.Size();
		test.change(writer, size);
		writer.Patch();

		MessageRecorder messages;
		PackageReaderImpl reader(&messages);
		// Zeroed so that the check of total_size below can tell a header handed out on success
		// from one left untouched by a failure.
		kpkg_header header = {};
		status_code status = reader.Init(new BMemoryIO(
			(const void*)writer.Data(), size), true, 0, &header);
		EXPECT_EQ(status, test.status);
		// Unlike in expect_result(), a null message still demands that something was printed.
		if (test.message != NULL)
			EXPECT_STREQ(messages.Text(), test.message);
		else
			EXPECT_NE(messages.Text()[0], '\0');
		EXPECT_EQ(header.total_size, status == STATUS_OK ? size : 0);
	}
	test_clear_context();

	// the version message can be left out, not the failure
	PackageWriter writer;
	write_basic(writer);
	writer.Header().version = 3;
	writer.Patch();
	Reading reading;
	reading.Read(writer, B_KPKG_READER_DONT_PRINT_VERSION_MISMATCH_MESSAGE);
	expect_result(reading, STATUS_MISMATCHED_VALUES, "");
}



TEST(PackageReader, StringTables)
{
	memory_tree_reset_vfs();
	struct Case {
		const char* name;
		// the whole subsection, with the empty string that ends it
		const char* strings;
		// Includes the NUL that ends the literal: "abc\0" is five bytes, made of the string, its
		// NUL and the empty string.
		size_t length;
		uint64 count;
		status_code status;
		const char* message;
	};
	// With the empty string at the end, n strings need at least 2n + 1 bytes. Three strings in 5
	// bytes fail on that before the table is read, since 7 are needed. Two strings in the 6 bytes
	// of "less strings" would fit, so that row fails later, when the end comes after one string.
	// The section length in the messages is one more than the length because the empty tree
	// follows.
	static const Case kCases[] = {
		{ "one string", "abc\0", 5, 1, STATUS_OK, "" },
		{ "length 1, count 0", "", 1, 0, STATUS_OK, "" },
		{ "length 0, count 0", "", 0, 0, STATUS_OK, "" },
		{ "length 1, count 1", "", 1, 1, STATUS_BAD_DATA,
			"Error: strings subsection description of package file TOC "
			"section is invalid (1 strings, length: 1, section length: 2)\n" },
		{ "length 0, count 1", "", 0, 1, STATUS_BAD_DATA, NULL },
		{ "length 2, count 0", "a", 2, 0, STATUS_BAD_DATA, NULL },
		{ "longer than the section", "abc\0", 5, 1, STATUS_BAD_DATA, NULL },
		// every string takes two bytes at least
		{ "more strings than bytes", "a\0b\0", 5, 3, STATUS_BAD_DATA,
			"Error: strings subsection description of package file TOC "
			"section is invalid (3 strings, length: 5, section length: 6)\n" },
		{ "more strings", "a\0b\0", 5, 1, STATUS_BAD_DATA,
			"Error: Invalid TOC strings section: More strings (2) than "
			"specified in the header (1)\n" },
		{ "less strings", "abcd\0", 6, 2, STATUS_BAD_DATA,
			"Error: Invalid TOC strings section: Less strings (1) than "
			"specified in the header (2)\n" },
		{ "excess bytes", "a\0\0xy", 5, 1, STATUS_BAD_DATA,
			"Error: 2 excess bytes in TOC strings section\n" },
		{ "no end", "abcd", 5, 1, STATUS_BAD_DATA,
			"Error: Malformed TOC strings section\n" },
		{ "no NUL", "abcde", 5, 1, STATUS_BAD_DATA,
			"Error: Malformed TOC strings section\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const Case& test = kCases[i];
		test_set_context("%s", test.name);
		PackageWriter writer;
		PackageSection& toc = writer.TOCSection();
		// The bytes go in raw, without AddString(), so that malformed tables can be written.
		toc.strings.Append(test.strings, test.length);
		toc.tree.End();
		writer.Attributes().End();
		writer.Write();
		// Set after Write(), so that the values of the row are the ones Patch() puts into the
		// package, whether or not they agree with the bytes.
		writer.Header().toc_strings_count = test.count;
		writer.Header().toc_strings_length = test.length;
		// Seven is more than the six bytes of the section, five of strings and one of the tree.
		if (strcmp(test.name, "longer than the section") == 0)
			writer.Header().toc_strings_length = 7;
		writer.Patch();
		Reading reading;
		reading.Read(writer);
		expect_result(reading, test.status, test.message);
	}
	test_clear_context();
}


namespace {

struct TreeCase {
	const char* name;
	void (*write)(PackageWriter& writer);
	status_code status;
	// null: not compared
	const char* message;
	const char* content;
};


void
run_tree_cases(const TreeCase* cases, size_t count)
{
	for (size_t i = 0; i < count; i++) {
		const TreeCase& test = cases[i];
		test_set_context("%s", test.name);
		// A new writer and a new Reading for each row keep the messages and records of one case
		// out of the next.
		PackageWriter writer;
		test.write(writer);
		Reading reading;
		reading.Read(writer);
		expect_result(reading, test.status, test.message);
		if (test.content != NULL)
			EXPECT_STREQ(reading.content.Text(), test.content);
	}
	test_clear_context();
}


// An entry "e" whose list holds what add() writes.
template<typename Add>
void
write_entry(PackageWriter& writer, Add add, uint16 minorVersion = 1)
{
	AttributeTree& toc = writer.TOC();
	toc.String(kEntry, "e", true);
	add(writer, toc);
	// Closes the list of "e" and then the top list of the TOC, so add() must close the lists it
	// opens itself.
	toc.End().End();
	writer.Attributes().End();
	writer.Write();
	// The minor version decides what becomes of an unknown attribute id: with 1 it is an error,
	// with 2 the reader skips it.
	writer.Header().minor_version = minorVersion;
	writer.Patch();
}

}	// namespace


TEST(PackageReader, AttributeValues)
{
	memory_tree_reset_vfs();
	static const TreeCase kCases[] = {
		{ "string reference", [](PackageWriter& w) {
				uint64 index = w.TOCSection().AddString("e");
				w.TOC().StringReference(kEntry, index, true).End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_OK, "", "entry e 81a4\ndone e\n" },
		{ "string reference at the count", [](PackageWriter& w) {
				w.TOCSection().AddString("e");
				// With one string in the table 0 is the last valid index, so 1 is the first out of
				// bounds.
				w.TOC().StringReference(kEntry, 1, true).End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: string reference "
				"(1) out of bounds (1)\n", "error\n" },
		{ "inline data of 8 bytes", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.InlineData(kData, "12345678", 8); });
			}, STATUS_OK, "", NULL },
		{ "inline data of 9 bytes", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.InlineData(kData, "123456789", 9); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: inline data too long\n", NULL },
		{ "inline data beyond the section", [](PackageWriter& w) {
				w.TOC().String(kEntry, "e", true)
					.Tag(kData, B_KPKG_ATTRIBUTE_TYPE_RAW,
						B_KPKG_ATTRIBUTE_ENCODING_RAW_INLINE, false);
				// Announces 8 bytes where 3 follow. The heap goes on with the package attributes,
				// but a read has to stop at the end of its own section.
				w.TOC().Bytes().AppendLEB128(8);
				w.TOC().Bytes().Append("abc", 3);
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "_GetTOCBuffer(8): read beyond TOC end\n",
			"error\n" },
		{ "heap data up to the heap's end", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter& w, AttributeTree& toc) {
					w.AddFileData("abcd", 4);
					// then the sections: 10 bytes of TOC, 1 of attributes
					toc.HeapData(kData, 15, 0); });
			}, STATUS_OK, "", NULL },
		{ "heap data one byte beyond", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter& w, AttributeTree& toc) {
					w.AddFileData("abcd", 4);
					// 1 + 15 = 16, one more than the 15 bytes of the heap.
					toc.HeapData(kData, 15, 1); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid data reference\n", NULL },
		{ "raw encoding 2", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kData, B_KPKG_ATTRIBUTE_TYPE_RAW, 2, false);
					toc.Bytes().AppendLEB128(0); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid raw encoding (2)\n", NULL },
		{ "string encoding 3", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kSymlinkPath, B_KPKG_ATTRIBUTE_TYPE_STRING, 3,
						false); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid string encoding (3)\n", NULL },
		{ "inline string without its NUL", [](PackageWriter& w) {
				w.TOC().Tag(kEntry, B_KPKG_ATTRIBUTE_TYPE_STRING,
					B_KPKG_ATTRIBUTE_ENCODING_STRING_INLINE, false);
				// The TOC ends right after "ab", so the search for the NUL runs into the end of
				// the section.
				w.TOC().Bytes().Append("ab", 2);
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA,
			"_ReadString(): string extends beyond TOC end\n", "error\n" },
		{ "integers of every width", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					// File type 1 makes a directory and 0xf1ff & 0xfff = 0x1ff gives its
					// permissions, which together are the mode 41ff.
					toc.UInt(kFileType, 1, false,
						B_KPKG_ATTRIBUTE_ENCODING_INT_32_BIT);
					// only the low 12 bits are permissions
					toc.UInt(kPermissions, 0xf1ff, false,
						B_KPKG_ATTRIBUTE_ENCODING_INT_16_BIT);
					toc.UInt(kMTime, 0x1122334455667788ULL);
					toc.UInt(kMTimeNanos, 0x99, false,
						B_KPKG_ATTRIBUTE_ENCODING_INT_8_BIT); });
			}, STATUS_OK, "", "entry e 41ff\ndone e\n" },
		{ "integer beyond the section", [](PackageWriter& w) {
				w.TOC().String(kEntry, "e", true)
					.Tag(kMTime, B_KPKG_ATTRIBUTE_TYPE_UINT,
						B_KPKG_ATTRIBUTE_ENCODING_INT_64_BIT, false);
				w.TOC().Bytes().Append("1234", 4);
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "_ReadSectionBuffer(8): read beyond TOC end\n",
			NULL },
		{ "value type 5", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					// 5 is a type the reader does not know at all. The next two rows have types 3
					// and 0, which fail on the comparison with the type listed for the id instead.
					toc.Tag(kMTime, 5, 0, false); });
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: attribute type 5 "
				"not supported!\n", NULL },
		{ "type other than listed", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.String(kMTime, "x"); });
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: unexpected type 3 "
				"for attribute id 6 (expected 2)!\n", NULL },
		{ "value type 0", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kMTime, 0, 0, false); });
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: unexpected type 0 "
				"for attribute id 6 (expected 2)!\n", NULL },
		{ "LEB128 of 64 bits", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kData, B_KPKG_ATTRIBUTE_TYPE_RAW,
						B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP, false);
					// The largest 64-bit number is read without complaint; as a size it then fails
					// against the heap.
					toc.Bytes().AppendLEB128(~(uint64)0);
					toc.Bytes().AppendLEB128(0); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid data reference\n", NULL },
		{ "LEB128 beyond 64 bits", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kData, B_KPKG_ATTRIBUTE_TYPE_RAW,
						B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP, false);
					// Nine groups of seven bits fill 63 bits, so the tenth can add one more: 0x01
					// would set bit 63, 0x02 sets bit 64 and overflows.
					toc.Bytes().Append("\xff\xff\xff\xff\xff\xff\xff\xff\xff"
						"\x02", 10); });
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: unsigned LEB128 "
				"value too large\n", NULL },
		{ "LEB128 with zero groups beyond 64 bits", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.Tag(kMTime, B_KPKG_ATTRIBUTE_TYPE_UINT,
						B_KPKG_ATTRIBUTE_ENCODING_INT_8_BIT, false);
					toc.Bytes().AppendByte(1);
					toc.Tag(kData, B_KPKG_ATTRIBUTE_TYPE_RAW,
						B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP, false);
					// Twelve groups make 84 bits, but those beyond bit 63 are zero, so the value
					// is 0 and nothing is lost. Length alone is no error.
					toc.Bytes().Append("\x80\x80\x80\x80\x80\x80\x80\x80\x80"
						"\x80\x80\x00", 12);
					toc.Bytes().AppendLEB128(0); });
			}, STATUS_OK, "", NULL },
		{ "a LEB128 that does not end", [](PackageWriter& w) {
				// Both bytes have the high bit set, which announces another group, and the read of
				// a third byte meets the end of the section.
				w.TOC().Bytes().Append("\x81\x81", 2);
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "_ReadSectionBuffer(1): read beyond TOC end\n",
			"error\n" },
	};
	run_tree_cases(kCases, TEST_CASE_COUNT(kCases));
}


TEST(PackageReader, Entries)
{
	memory_tree_reset_vfs();
	static const TreeCase kCases[] = {
		{ "a tree", [](PackageWriter& w) {
				AttributeTree& toc = w.TOC();
				// "dir" is announced before its first nested entry, with what has been read by
				// then: the type, but not the permissions that follow later. Its mode 41ed is
				// therefore a directory with the default 0755, not 0700. The link gets a1ff, a
				// symbolic link with 0777.
				toc.String(kEntry, "dir", true).UInt(kFileType, 1)
					.String(kEntry, "link", true).UInt(kFileType, 2)
						.String(kSymlinkPath, "../x").End()
					.String(kFileAttribute, "bare")
					.String(kFileAttribute, "typed", true)
						.UInt(kFileAttributeType, 0x4d494d53)
						.InlineData(kData, "mime", 4).End()
					// seen only by HandleEntryDone
					.UInt(kPermissions, 0700)
					.End();
				// An entry without a list of its own does not reach the handler, so the expected
				// content says nothing of "empty". A list without attributes is enough to have an
				// entry reported.
				toc.String(kEntry, "empty").End();
				w.Attributes().End();
				w.Write();
			}, STATUS_OK, "", "entry dir 41ed\nentry dir/link a1ff\n"
				"done dir/link -> ../x\nattribute dir bare 0 0\n"
				"attribute dir typed 4d494d53 4\ndone dir\n" },
		{ "a nested entry without children", [](PackageWriter& w) {
				w.TOC().String(kEntry, "d", true).String(kEntry, "x")
					.End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_OK, "", "entry d 81a4\ndone d\n" },
		{ "entry named .", [](PackageWriter& w) {
				w.TOC().String(kEntry, ".", true).End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \".\"\n", "error\n" },
		{ "entry name with a slash", [](PackageWriter& w) {
				// "d" is announced before the bad name is read, so the handler gets the error and
				// then still the end of "d". In the row before no entry is open, and the error
				// stands alone.
				w.TOC().String(kEntry, "d", true).String(kEntry, "a/b", true)
					.End().End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \"a/b\"\n",
			"entry d 81a4\nerror\ndone d\n" },
		{ "empty entry name", [](PackageWriter& w) {
				w.TOC().String(kEntry, "", true).End().End();
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, NULL, "error\n" },
		{ "file type 3", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					// Types 0, 1 and 2 are accepted in other cases. 3 is refused before the entry
					// is announced, so the handler sees just the error.
					toc.UInt(kFileType, 3); });
			}, STATUS_BAD_DATA,
			"Error: Invalid file type for package entry (3)\n", "error\n" },
		{ "a spare byte", [](PackageWriter& w) {
				w.TOC().End().Bytes().AppendByte(0);
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: 1 excess byte(s) in TOC section\n",
			"error\n" },
		{ "a spare byte among the attributes", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().End().Bytes().AppendByte(7);
				w.Write();
			}, STATUS_BAD_DATA,
			"Error: 1 excess byte(s) in package attributes section\n",
			"error\n" },
		{ "attribute id 60 in minor version 1", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					toc.UInt(60, 1, true).UInt(kFileType, 1).End(); });
			}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: attribute id 60 not supported!\n",
			"error\n" },
		{ "attribute id 60 in minor version 2", [](PackageWriter& w) {
				write_entry(w, [](PackageWriter&, AttributeTree& toc) {
					// Unknown attributes have to be passed over together with their lists and
					// values. The file type 1 belongs to the list of id 60, not to "e", and the
					// two bytes of id 61 must be consumed for the file type 2 behind them to be
					// found. That one gives the mode a1ff, a symbolic link.
					toc.UInt(60, 1, true).UInt(kFileType, 1).End();
					toc.Tag(61, B_KPKG_ATTRIBUTE_TYPE_RAW,
						B_KPKG_ATTRIBUTE_ENCODING_RAW_INLINE, false);
					toc.Bytes().AppendLEB128(2);
					toc.Bytes().Append("ab", 2);
					toc.UInt(kFileType, 2); }, 2);
			}, STATUS_OK, "", "entry e a1ff\ndone e\n" },
		{ "lists nested 512 deep", [](PackageWriter& w) {
				// The top list of the TOC counts as well: with the 511 lists opened here it makes
				// 512, which take 512 ends.
				for (int i = 0; i < 511; i++)
					w.TOC().UInt(60, 1, true);
				for (int i = 0; i < 512; i++)
					w.TOC().End();
				w.Attributes().End();
				w.Write();
				w.Header().minor_version = 2;
				w.Patch();
			}, STATUS_OK, "", NULL },
		{ "lists nested 513 deep", [](PackageWriter& w) {
				// 513 lists below the top one take 514 ends. The tree is closed properly, and
				// minor version 2 lets id 60 through, so it is the depth that is refused.
				for (int i = 0; i < 513; i++)
					w.TOC().UInt(60, 1, true);
				for (int i = 0; i < 514; i++)
					w.TOC().End();
				w.Attributes().End();
				w.Write();
				w.Header().minor_version = 2;
				w.Patch();
			}, STATUS_BAD_DATA, "Error: Invalid TOC section: attributes nested "
				"too deeply\n", "error\n" },
	};
	run_tree_cases(kCases, TEST_CASE_COUNT(kCases));
}


TEST(PackageReader, EntryValuesReachTheHandler)
{
	memory_tree_reset_vfs();
	PackageWriter writer;
	uint64 offset = writer.AddFileData("0123456789", 10);
	// HeapData() takes the size before the offset, here 7 bytes from offset 3. Neither a file type
	// nor permissions are given, so the mode checked at the end is the default.
	writer.TOC().String(kEntry, "f", true).HeapData(kData, 7, offset + 3)
		.UInt(kMTime, 0x100000005ULL).UInt(kMTimeNanos, 9).End().End();
	writer.Attributes().End();
	writer.Write();
	Reading reading;
	reading.Read(writer);
	ASSERT_EQ(reading.parse, STATUS_OK);
	const BPackageData& data = reading.content.lastData;
	EXPECT_FALSE(data.IsEncodedInline());
	EXPECT_EQ(data.Size(), 7);
	EXPECT_EQ(data.Offset(), 3);
	// the low 32 bits of the times
	EXPECT_EQ(reading.content.lastModifiedTime.seconds, 5);
	EXPECT_EQ(reading.content.lastModifiedTime.nanoseconds, 9);
	EXPECT_EQ(reading.content.lastMode, BPackageEntry::kDefaultMode);
}


TEST(PackageReader, PackageAttributes)
{
	memory_tree_reset_vfs();
	static const TreeCase kCases[] = {
		{ "plain values", [](PackageWriter& w) {
				w.TOC().End();
				// Architecture 10 is accepted, where 11 is refused in a row below. Of the flags
				// the low eight bits arrive: 0x1ff & 0xff = 255.
				w.Attributes().String(kName, "demo").String(kSummary, "a demo")
					.UInt(kArchitecture, 10).UInt(kFlags, 0x1ff).End();
				w.Write();
			}, STATUS_OK, "",
			"package 0 demo\npackage 1 a demo\npackage 5 10\npackage 15 255\n" },
		{ "compound values", [](PackageWriter& w) {
				w.TOC().End();
				// In the expected text "-" marks a part that was not given, so major 1 and minor 2
				// without a micro part read "1.2.-". A child can be compound itself, like the
				// version below "cmd:x" with its own micro part. "etc/y" has no update type and is
				// reported with 3, a value that is refused when a package states it.
				w.Attributes()
					.String(kVersionMajor, "1", true).String(kVersionMinor, "2")
						.String(kPreRelease, "beta").UInt(kVersionRevision, 3)
						.End()
					.String(kProvides, "cmd:x", true)
						.String(kVersionMajor, "4", true)
							.String(kVersionMicro, "5").End()
						.String(kCompatible, "3").End()
					.String(kRequires, "lib", true).UInt(kOperator, 5)
						.String(kVersionMajor, "7").End()
					.String(kRequires, "bare")
					.String(kGlobalWritableFile, "etc/x", true)
						.UInt(kUpdateType, 2).UInt(kIsDirectory, 1).End()
					.String(kGlobalWritableFile, "etc/y")
					.String(kUserSettingsFile, "s", true)
						.String(kTemplate, "t").End()
					.String(kUser, "u", true).String(kUserHome, "/h")
						.String(kUserGroup, "g1").String(kUserGroup, "g2")
						.String(kUserGroup, "g3").String(kUserGroup, "g4")
						.String(kUserGroup, "g5").String(kUserGroup, "g6")
						.String(kUserGroup, "g7").String(kUserGroup, "g8")
						.String(kUserGroup, "g9").End()
					.End();
				w.Write();
			}, STATUS_OK, "",
			"package 6 1.2.-~beta-3\n"
			"package 9 cmd:x 1:4.-.5~--0 1:3.-.-~--0\n"
			"package 10 lib 1 op 5 7.-.-~--0\n"
			"package 10 bare 0 op 0 -.-.-~--0\n"
			"package 21 etc/x 2 1\npackage 21 etc/y 3 0\n"
			"package 22 s t 0\n"
			"package 23 u - /h - ,g1,g2,g3,g4,g5,g6,g7,g8,g9\n" },
		{ "a string attribute with children", [](PackageWriter& w) {
				w.TOC().End();
				// A name that carries a list is passed over together with that list, and neither
				// "n" nor "x" reaches the handler. Parsing then goes on with the summary.
				w.Attributes().String(kName, "n", true).String(kName, "x")
					.End().String(kSummary, "s").End();
				w.Write();
			}, STATUS_OK, "", "package 1 s\n" },
		{ "lists below the children of compound values", [](PackageWriter& w) {
				w.TOC().End();
				// A file type directly inside a version is an error, as a row below shows. One
				// level deeper, in the list of the minor version, it is skipped, while the value
				// of the attribute carrying that list still counts.
				w.Attributes()
					.String(kVersionMajor, "1", true)
						.String(kVersionMinor, "2", true).UInt(kFileType, 1)
						.End().End()
					.String(kGlobalWritableFile, "etc/x", true)
						.UInt(kIsDirectory, 1, true).UInt(kFileType, 1).End()
						.End()
					.String(kUser, "u", true)
						.String(kUserGroup, "g1", true).UInt(kFileType, 1)
						.End().End()
					.End();
				w.Write();
			}, STATUS_OK, "",
			"package 6 1.2.-~--0\npackage 21 etc/x 3 1\n"
			"package 23 u - - - ,g1\n" },
		{ "architecture 11", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().UInt(kArchitecture, 11).End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"Invalid package architecture 11 encountered\n", "error\n" },
		{ "operator 6", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().String(kRequires, "r", true).UInt(kOperator, 6)
					.End().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"invalid package resolvable operator 6 encountered\n",
			"error\n" },
		{ "update type 3", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().String(kGlobalWritableFile, "f", true)
					.UInt(kUpdateType, 3).End().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"invalid global settings file update type 3 encountered\n",
			"error\n" },
		{ "version.minor at the top level", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().String(kVersionMinor, "1").End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"unexpected package attribute id 23 encountered\n", "error\n" },
		{ "a file type inside a version", [](PackageWriter& w) {
				w.TOC().End();
				w.Attributes().String(kVersionMajor, "1", true)
					.UInt(kFileType, 1).End().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"unexpected package attribute id 1 encountered when parsing "
				"package version\n", "error\n" },
		{ "unknown attributes of a newer minor version", [](PackageWriter& w) {
				w.TOC().End();
				// With minor version 2 neither misplaced attribute is an error. The one at the top
				// level still reaches the handler, recorded as "none", while the one inside the
				// version is dropped.
				w.Attributes().String(kVersionMinor, "1")
					.String(kVersionMajor, "1", true).UInt(kFileType, 1).End()
					.End();
				w.Write();
				w.Header().minor_version = 2;
				w.Patch();
			}, STATUS_OK, "", "package none\npackage 6 1.-.-~--0\n" },
		{ "a file type at the top of the TOC", [](PackageWriter& w) {
				// The message names the package attribute section although the attribute stands in
				// the TOC.
				w.TOC().UInt(kFileType, 1).End();
				w.Attributes().End();
				w.Write();
			}, STATUS_BAD_DATA, "Error: Invalid package attribute section: "
				"unexpected package attribute id 1 encountered\n", "error\n" },
	};
	run_tree_cases(kCases, TEST_CASE_COUNT(kCases));
}


TEST(PackageReader, HandlerFailuresStopTheParse)
{
	memory_tree_reset_vfs();
	struct Case {
		const char* failOn;
		const char* content;
	};
	// The package attributes are parsed before the TOC, so "package 0 p" comes first, and a
	// failure there means that no entry is reported. The call that fails is in the record too.
	static const Case kCases[] = {
		// an entry whose announcement failed is still finished, and so
		// are the entries left open
		{ "entry d/f 81a4", "package 0 p\nentry d 41ed\nentry d/f 81a4\n"
			"done d/f\nerror\ndone d\n" },
		{ "done d/f", "package 0 p\nentry d 41ed\nentry d/f 81a4\ndone d/f\n"
			"error\ndone d\n" },
		{ "attribute d a 0 0", "package 0 p\nentry d 41ed\nentry d/f 81a4\n"
			"done d/f\nattribute d a 0 0\nerror\ndone d\n" },
		{ "package 0 p", "package 0 p\nerror\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("failing %s", kCases[i].failOn);
		PackageWriter writer;
		// "f" gets an empty list because without one it would not be reported.
		writer.TOC().String(kEntry, "d", true).UInt(kFileType, 1)
			.String(kEntry, "f", true).End()
			.String(kFileAttribute, "a").End().End();
		writer.Attributes().String(kName, "p").End();
		writer.Write();
		Reading reading;
		reading.content.FailOn(kCases[i].failOn);
		reading.Read(writer);
		// ParseContent() passes the status of the failing handler call on unchanged, instead of
		// turning it into STATUS_BAD_DATA as for a malformed package.
		EXPECT_EQ(reading.parse, STATUS_IO_ERROR);
		EXPECT_STREQ(reading.content.Text(), kCases[i].content);
	}
	test_clear_context();
}
