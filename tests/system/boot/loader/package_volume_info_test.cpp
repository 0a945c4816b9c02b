// Package states of a volume: the system package of the latest state from
// its activated-packages file or the packages directory, old states ordered
// newest first with their packages found in newer states, and the limits
// that keep damaged volumes from running the loader out of bounds.

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/heap.h>
#include <boot/package_volume_info.h>

#include "memory_tree.h"
#include "test.h"

namespace {

// Both names pass is_system_package(), and they differ so that a test can tell how the loader
// chose: the first is the one that activated-packages files name, the second is what a search of
// the packages directory comes upon.
const char* const kSystemPackage = "kelvo-r2-1-x86_64.kpkg";
const char* const kFallbackPackage = "kelvo-fallback.kpkg";


// A volume with a "packages" directory and its "administrative" directory.
// The packages directory lists kFallbackPackage first, so a scan of it finds
// that one rather than the package the activated-packages file names.
struct TestVolume {
	// Pointers into one tree. root is the one reference the volume gives back; the tree holds the
	// others, which is why a reference count of 1 means that the loader has let go of a node.
	MemoryDirectory* root;
	MemoryDirectory* packages;
	MemoryDirectory* administrative;

	TestVolume()
	{
		memory_tree_reset_vfs();
		root = memory_tree_directory(NULL, "disk");
		packages = memory_tree_directory(root, "packages");
		memory_tree_file(packages, kFallbackPackage, "", 0);
		memory_tree_file(packages, kSystemPackage, "", 0);
		memory_tree_file(packages, "kelvo.kpkg", "", 0);
		administrative = memory_tree_directory(packages, "administrative");
	}

	~TestVolume() { root->Release(); }

	bool IsComplete() const
	{
		return root != NULL && packages != NULL && administrative != NULL;
	}
};


MemoryFile*
add_text_file(MemoryDirectory* directory, const char* name, const char* text)
{
	return memory_tree_file(directory, name, text, strlen(text));
}


// A state directory below "administrative" whose activated-packages file
// holds text (none for a null text).
MemoryDirectory*
add_state(TestVolume& volume, const char* name, const char* text)
{
	// Null stands for a failure of either step, so callers check one pointer. With a null text the
	// directory is made without the file, which is a state the loader has to drop.
	MemoryDirectory* state = memory_tree_directory(volume.administrative,
		name);
	if (state != NULL && text != NULL
		&& add_text_file(state, "activated-packages", text) == NULL) {
		return NULL;
	}
	return state;
}


// The states' names (or "latest") and system packages, one state a line.
void
describe_states(const PackageVolumeInfo& info, char* buffer, size_t size)
{
	// strlcat() appends to what is there, so the buffer has to start out empty. It cuts off at
	// size. A null name shows as "latest" and a null package as "-".
	buffer[0] = '\0';
	const PackageVolumeInfo::StateList& states = info.States();
	for (PackageVolumeState* state = states.Head(); state != NULL;
			state = states.GetNext(state)) {
		char line[600];
		snprintf(line, sizeof(line), "%s: %s\n",
			state->Name() != NULL ? state->Name() : "latest",
			state->SystemPackage() != NULL ? state->SystemPackage() : "-");
		strlcat(buffer, line, size);
	}
}


char*
repeated(char c, size_t count)
{
	char* text = (char*)malloc(count + 1);
	if (text != NULL) {
		memset(text, c, count);
		text[count] = '\0';
	}
	return text;
}


// A regular file that either never ends or claims to have read more than it
// was asked for; counts the bytes it claims.
class BadFile : public Node {
public:
	enum Kind { ENDLESS, OVERSTATING };

	// The shift needs a 64-bit size_t. One overstated read already claims 2^40 bytes or more, so a
	// second one would show in Claimed().
	static const size_t kOverstatement = (size_t)1 << 40;

	BadFile(Kind kind) : fKind(kind), fClaimed(0) {}

	size_t Claimed() const { return fClaimed; }
	int32 References() const { return fRefCount; }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize)
	{
		// a bound for the test itself, far beyond the loader's
		if (fClaimed > 16 * PackageVolumeInfo::kMaxActivatedPackagesSize)
			return 0;
		if (fKind == OVERSTATING) {
			// far enough to fault if the count were used
			fClaimed += bufferSize + kOverstatement;
			return bufferSize + kOverstatement;
		}
		static const char kLine[] = "other-package.kpkg\n";
		// The text depends on the absolute position, so the lines join up across reads of any
		// size. A line has 19 bytes: a read at position 770 starts at 770 % 19 = 10, with
		// "age.kpkg". No line names a system package, so the loader finds no reason to stop early.
		for (size_t i = 0; i < bufferSize; i++)
			((char*)buffer)[i] = kLine[(pos + i) % (sizeof(kLine) - 1)];
		fClaimed += bufferSize;
		return bufferSize;
	}

	virtual ssize_t WriteAt(void*, off_t, const void*, size_t)
		{ return STATUS_NOT_ALLOWED; }
	virtual int32 Type() const { return S_IFREG; }
	virtual off_t Size() const { return 0; }

private:
	Kind fKind;
	size_t fClaimed;
};


// A directory that lists "state_00000000", "state_00000001", ... without
// end and finds itself under every name.
class EndlessDirectory : public Directory {
public:
	EndlessDirectory() : fListed(0) {}

	int32 Listed() const { return fListed; }
	int32 References() const { return fRefCount; }

	virtual Node* LookupDontTraverse(const char* name)
	{
		// The caller gets a reference of its own and releases it later. Without this call that
		// release would take away the tree's reference; the test compares the count with 1 at the
		// end.
		Acquire();
		return this;
	}

	virtual status_code GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize)
	{
		// a bound for the test itself, far beyond the loader's
		if (fListed > 16 * PackageVolumeInfo::kMaxDirectoryEntries)
			return STATUS_NO_SUCH_ENTRY;
		// fListed goes up over the life of the object, as Rewind() leaves it alone. Listed() is
		// therefore the total over all scans, not the position in one.
		snprintf(nameBuffer, bufferSize, "state_%08d", (int)fListed++);
		return STATUS_OK;
	}

	virtual status_code GetNextNode(void* cookie, Node** node)
		{ return STATUS_NO_SUCH_ENTRY; }
	virtual status_code Rewind(void* cookie) { return STATUS_OK; }
	virtual bool IsEmpty() { return false; }

private:
	int32 fListed;
};

}	// namespace


TEST(PackageVolumeState, SystemPackageNames)
{
	// The name has to begin with "kelvo" in lower case, followed by '-' or directly by ".kpkg",
	// and end in ".kpkg". Nothing need follow the hyphen, so "kelvo-.kpkg" passes, while '_' or a
	// further letter after the word fails. The name with a trailing '\r' matters for files with
	// carriage returns, whose lines keep that character.
	static const struct {
		const char* name;
		bool isSystemPackage;
	} kCases[] = {
		{ "kelvo.kpkg", true },
		{ "kelvo-r2-1-x86_64.kpkg", true },
		{ "kelvo-.kpkg", true },
		{ "kelvo_loader-1.kpkg", false },
		{ "kelvos.kpkg", false },
		{ "Kelvo-r2.kpkg", false },
		{ "kelvo-r2.KPKG", false },
		{ "kelvo-r2.kpkg\r", false },
		{ "kelvo-r2.kpkg.old", false },
		{ "other-1.kpkg", false },
		{ "kelvo-r2", false },
		{ ".kpkg", false },
		{ "kpkg", false },
		{ "", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].name);
		EXPECT_EQ(is_system_package(kCases[i].name),
			kCases[i].isSystemPackage);
	}
	test_clear_context();
}


TEST(PackageVolumeState, NamesAndDisplayNames)
{
	memory_tree_reset_vfs();
	// One leading "state_" is dropped and each '_' left becomes a space: "state_state_a" turns
	// into "state_a" and then "state a". "State_a_b" keeps its first word, as the prefix is
	// case-sensitive.
	static const struct {
		const char* name;
		const char* displayName;
	} kCases[] = {
		{ NULL, "Latest state" },
		{ "state_2023-05-06_09:30:00", "2023-05-06 09:30:00" },
		{ "state_", "" },
		{ "state_state_a", "state a" },
		{ "State_a_b", "State a b" },
		{ "old_state", "old state" },
		{ "_", " " },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("state %s", kCases[i].name);
		PackageVolumeState state;
		// Each case starts from a state that has a name and a package already, so SetTo() has to
		// replace the one and clear the other, for a null name too.
		ASSERT_EQ(state.SetTo("state_previous"), STATUS_OK);
		ASSERT_EQ(state.SetSystemPackage("kelvo.kpkg"), STATUS_OK);

		EXPECT_EQ(state.SetTo(kCases[i].name), STATUS_OK);
		if (kCases[i].name == NULL)
			EXPECT_TRUE(state.Name() == NULL);
		else
			EXPECT_STREQ(state.Name(), kCases[i].name);
		EXPECT_STREQ(state.DisplayName(), kCases[i].displayName);
		EXPECT_TRUE(state.SystemPackage() == NULL);
	}
	test_clear_context();

	PackageVolumeState state;
	EXPECT_EQ(state.SetSystemPackage("kelvo.kpkg"), STATUS_OK);
	EXPECT_EQ(state.SetSystemPackage("administrative/state_x/kelvo.kpkg"),
		STATUS_OK);
	EXPECT_STREQ(state.SystemPackage(), "administrative/state_x/kelvo.kpkg");
	state.Unset();
	EXPECT_TRUE(state.SystemPackage() == NULL);
	EXPECT_STREQ(state.DisplayName(), "Latest state");
}


TEST(PackageVolumeState, PackagePaths)
{
	memory_tree_reset_vfs();
	// pathSize counts the final zero. "administrative/" has 15 characters, so 16 bytes cut the
	// path right after the slash, 4 bytes leave "kel" and 1 byte leaves the empty string.
	static const struct {
		const char* state;
		size_t pathSize;
		const char* path;
	} kCases[] = {
		{ NULL, 64, "kelvo.kpkg" },
		{ NULL, 4, "kel" },
		{ "state_1", 64, "administrative/state_1/kelvo.kpkg" },
		{ "state_1", 16, "administrative/" },
		{ "state_1", 1, "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("state %s, %zu bytes", kCases[i].state,
			kCases[i].pathSize);
		PackageVolumeState state;
		ASSERT_EQ(state.SetTo(kCases[i].state), STATUS_OK);
		char path[80];
		// path is larger than the largest pathSize, 64, so the byte at index pathSize exists in
		// each case. It has to keep its '#', which shows that GetPackagePath() didn't write past
		// the size given.
		memset(path, '#', sizeof(path));
		state.GetPackagePath("kelvo.kpkg", path, kCases[i].pathSize);
		EXPECT_STREQ(path, kCases[i].path);
		EXPECT_EQ(path[kCases[i].pathSize], '#');
	}
	test_clear_context();
}


TEST(PackageVolumeState, NewerStatesHaveGreaterNames)
{
	memory_tree_reset_vfs();
	PackageVolumeState latest;
	PackageVolumeState january;
	PackageVolumeState may;
	ASSERT_EQ(january.SetTo("state_2023-01-02_10:00:00"), STATUS_OK);
	ASSERT_EQ(may.SetTo("state_2023-05-06_09:30:00"), STATUS_OK);

	// a and b index states[]: 0 is the latest, 1 January, 2 May. The nameless latest state is
	// newer than a named one, and no state is newer than itself, as a strict order for sorting
	// requires.
	static const struct {
		int a;
		int b;
		bool isNewer;
	} kCases[] = {
		{ 0, 0, false },
		{ 0, 1, true },
		{ 1, 0, false },
		{ 2, 1, true },
		{ 1, 2, false },
		{ 2, 2, false },
	};
	const PackageVolumeState* states[] = { &latest, &january, &may };
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("IsNewer(%d, %d)", kCases[i].a, kCases[i].b);
		EXPECT_EQ(PackageVolumeState::IsNewer(states[kCases[i].a],
			states[kCases[i].b]), kCases[i].isNewer);
	}
	test_clear_context();
}


TEST(PackageVolumeInfo, LatestStateFromActivatedPackages)
{
	// The file is a line of longLineLength characters (if any), shortLines
	// lines of 17 characters, then text.
	static const struct {
		// A zero textSize means strlen(text) and a zero readLimit means no limit. The case with
		// zero bytes has to give its size, 16, since strlen() would stop after the first
		// character.
		const char* description;
		size_t longLineLength;
		int shortLines;
		const char* text;
		size_t textSize;
		size_t readLimit;
		// kFallbackPackage means that the file yielded no package and the directory was searched.
		// Null means that the file named a package that isn't on the volume: SetTo() then fails
		// and doesn't fall back. A line of 769 characters spoils the whole file, even though the
		// next line names a package that exists.
		const char* systemPackage;
	} kCases[] = {
		{ "underscore after the product word", 0, 0,
			"kelvo_loader-1.kpkg\nkelvo-r2-1-x86_64.kpkg\n", 0, 0,
			kSystemPackage },
		{ "short reads", 0, 0,
			"kelvo_loader-1.kpkg\nkelvo-r2-1-x86_64.kpkg\n", 0, 5,
			kSystemPackage },
		{ "first system package wins", 0, 0,
			"kelvo.kpkg\nkelvo-r2-1-x86_64.kpkg\n", 0, 0, "kelvo.kpkg" },
		{ "empty lines", 0, 0, "\n\n\nkelvo-r2-1-x86_64.kpkg\n", 0, 0,
			kSystemPackage },
		{ "zero bytes in a line", 0, 0, "a\0b\0\nkelvo.kpkg\n", 16, 0,
			"kelvo.kpkg" },
		{ "last line without newline", 0, 0,
			"other-1.kpkg\nkelvo-r2-1-x86_64.kpkg", 0, 0, kFallbackPackage },
		{ "only line without newline", 0, 0, "kelvo-r2-1-x86_64.kpkg", 0, 0,
			kFallbackPackage },
		{ "carriage returns", 0, 0,
			"other-1.kpkg\r\nkelvo-r2-1-x86_64.kpkg\r\n", 0, 0,
			kFallbackPackage },
		{ "empty file", 0, 0, "", 0, 0, kFallbackPackage },
		{ "line of 768 characters", 768, 0, "kelvo-r2-1-x86_64.kpkg\n", 0, 0,
			kSystemPackage },
		{ "line of 769 characters", 769, 0, "kelvo-r2-1-x86_64.kpkg\n", 0, 0,
			kFallbackPackage },
		{ "line of 5000 characters", 5000, 0, "kelvo-r2-1-x86_64.kpkg\n", 0,
			0, kFallbackPackage },
		{ "name across the buffer end", 750, 0, "kelvo-r2-1-x86_64.kpkg\n",
			0, 0, kSystemPackage },
		{ "name across the buffer end, short reads", 750, 0,
			"kelvo-r2-1-x86_64.kpkg\n", 0, 7, kSystemPackage },
		{ "many lines before", 0, 5000, "kelvo-r2-1-x86_64.kpkg\n", 0, 0,
			kSystemPackage },
		{ "many lines, short reads", 0, 500, "kelvo-r2-1-x86_64.kpkg\n", 0, 3,
			kSystemPackage },
		{ "named package missing", 0, 0, "kelvo-missing.kpkg\n", 0, 0, NULL },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].description);
		TestVolume volume;
		ASSERT_TRUE(volume.IsComplete());

		size_t textSize = kCases[i].textSize != 0 ? kCases[i].textSize
			: strlen(kCases[i].text);
		// Each short line is 17 characters and a newline, as in "package-0000.kpkg\n"; 5000 of
		// them take 90000 bytes and still fit the four digits.
		size_t shortLinesSize = kCases[i].shortLines * 18;
		// The long line brings its own newline. With 750 characters it takes bytes 0 to 750, and
		// the package name after it takes bytes 751 to 772.
		size_t longLineSize = kCases[i].longLineLength > 0
			? kCases[i].longLineLength + 1 : 0;
		size_t size = longLineSize + shortLinesSize + textSize;
		// The extra byte leaves room for the zero that snprintf() puts after a line, and it keeps
		// the request above zero bytes for the empty file.
		char* contents = (char*)malloc(size + 1);
		ASSERT_TRUE(contents != NULL);
		memset(contents, 'x', longLineSize);
		if (longLineSize > 0)
			contents[longLineSize - 1] = '\n';
		for (int line = 0; line < kCases[i].shortLines; line++) {
			snprintf(contents + longLineSize + line * 18, 19,
				"package-%04d.kpkg\n", line);
		}
		memcpy(contents + longLineSize + shortLinesSize, kCases[i].text,
			textSize);
		MemoryFile* file = memory_tree_file(volume.administrative,
			"activated-packages", contents, size);
		free(contents);
		ASSERT_TRUE(file != NULL);
		if (kCases[i].readLimit > 0)
			file->SetReadLimit(kCases[i].readLimit);

		// On the heap because the info is reference counted and ReleaseReference() below has to
		// delete it, so that the last check can see the packages directory closed.
		PackageVolumeInfo* info = new(std::nothrow) PackageVolumeInfo;
		ASSERT_TRUE(info != NULL);
		status_code status = info->SetTo(volume.root, "packages");
		ASSERT_EQ(info->States().Count(), 1);
		PackageVolumeState* latest = info->States().Head();
		EXPECT_TRUE(latest->Name() == NULL);
		EXPECT_STREQ(latest->DisplayName(), "Latest state");
		if (kCases[i].systemPackage == NULL) {
			EXPECT_EQ(status, STATUS_NO_SUCH_ENTRY);
			EXPECT_TRUE(latest->SystemPackage() == NULL);
		} else {
			EXPECT_EQ(status, STATUS_OK);
			EXPECT_STREQ(latest->SystemPackage(), kCases[i].systemPackage);
		}
		// the file was closed; the open stream holds the packages directory
		// twice (the lookup's reference and its cookie's)
		EXPECT_EQ(file->References(), 1);
		EXPECT_EQ(volume.packages->References(), 3);
		info->ReleaseReference();
		EXPECT_EQ(volume.packages->References(), 1);
	}
	test_clear_context();
}


TEST(PackageVolumeInfo, SystemPackageNameLengthLimit)
{
	// A null package is the name itself.
	static const struct {
		size_t length;
		const char* systemPackage;
	} kCases[] = {
		{ 255, NULL },
		{ 256, kFallbackPackage },
		{ 300, kFallbackPackage },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("name of %zu characters", kCases[i].length);
		TestVolume volume;
		ASSERT_TRUE(volume.IsComplete());
		char* name = repeated('n', kCases[i].length);
		ASSERT_TRUE(name != NULL);
		memcpy(name, "kelvo-", 6);
		memcpy(name + kCases[i].length - 5, ".kpkg", 5);
		// the tree holds names of up to 255 characters
		if (kCases[i].length <= kMemoryTreeNameLength)
			ASSERT_TRUE(memory_tree_file(volume.packages, name, "", 0) != NULL);
		char line[320];
		snprintf(line, sizeof(line), "%s\n", name);
		ASSERT_TRUE(add_text_file(volume.administrative, "activated-packages",
			line) != NULL);

		// Declared after volume and so destroyed before it: the info closes the packages directory
		// while the tree still stands.
		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(volume.root, "packages"), STATUS_OK);
		// For 256 and more characters the fallback shows that the line was passed over as a name.
		// Had the loader looked for it, SetTo() would have failed with STATUS_NO_SUCH_ENTRY, as it
		// does for a named package that is missing.
		const char* expected = kCases[i].systemPackage != NULL
			? kCases[i].systemPackage : name;
		EXPECT_STREQ(info.States().Head()->SystemPackage(), expected);
		free(name);
	}
	test_clear_context();
}


TEST(PackageVolumeInfo, LatestStateWithoutActivatedPackages)
{
	// no activated-packages file: the packages directory is searched
	{
		TestVolume volume;
		ASSERT_TRUE(volume.IsComplete());
		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(volume.root, "packages"), STATUS_OK);
		EXPECT_STREQ(info.States().Head()->SystemPackage(), kFallbackPackage);
	}
	// activated-packages is a directory
	{
		TestVolume volume;
		ASSERT_TRUE(volume.IsComplete());
		// The lookup finds an entry here, but one that can't be read as a file, and this has to
		// count as no file at all.
		ASSERT_TRUE(memory_tree_directory(volume.administrative,
			"activated-packages") != NULL);
		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(volume.root, "packages"), STATUS_OK);
		EXPECT_STREQ(info.States().Head()->SystemPackage(), kFallbackPackage);
	}
	// nothing that looks like a system package anywhere
	{
		memory_tree_reset_vfs();
		MemoryDirectory* root = memory_tree_directory(NULL, "disk");
		MemoryDirectory* packages = memory_tree_directory(root, "packages");
		ASSERT_TRUE(packages != NULL);
		ASSERT_TRUE(memory_tree_file(packages, "kelvo_loader-1.kpkg", "", 0)
			!= NULL);
		ASSERT_TRUE(memory_tree_file(packages, "other-1.kpkg", "", 0) != NULL);
		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(root, "packages"), STATUS_NO_SUCH_ENTRY);
		// the state stays listed
		EXPECT_EQ(info.States().Count(), 1);
		EXPECT_TRUE(info.States().Head()->SystemPackage() == NULL);
		root->Release();
	}
}


TEST(PackageVolumeInfo, PackagesDirectoryMustExist)
{
	TestVolume volume;
	ASSERT_TRUE(volume.IsComplete());
	ASSERT_TRUE(memory_tree_file(volume.root, "file", "", 0) != NULL);
	static const struct {
		const char* path;
		status_code status;
	} kCases[] = {
		{ "missing", STATUS_NO_SUCH_ENTRY },
		{ "file", STATUS_NOT_A_DIRECTORY },
		{ "file/packages", STATUS_NOT_ALLOWED },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].path);
		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(volume.root, kCases[i].path), kCases[i].status);
		// Without a packages directory there isn't even a latest state, unlike the case of a
		// missing package, and LoadOldStates() refuses to run.
		EXPECT_TRUE(info.States().IsEmpty());
		EXPECT_EQ(info.LoadOldStates(), STATUS_ERROR);
	}
	test_clear_context();
}


TEST(PackageVolumeInfo, OldStatesNewestFirstWithPackagesFromNewerStates)
{
	TestVolume volume;
	ASSERT_TRUE(volume.IsComplete());
	ASSERT_TRUE(add_text_file(volume.administrative, "activated-packages",
		"kelvo-r2-1-x86_64.kpkg\n") != NULL);

	// its package lies in the May state's directory
	MemoryDirectory* january = add_state(volume, "state_2023-01-02_10:00:00",
		"other-1.kpkg\nkelvo-january.kpkg\n");
	// one state whose package was never replaced, and its own copy of the
	// name is a directory
	MemoryDirectory* march = add_state(volume, "state_2023-03-01_00:00:00",
		"kelvo-r2-1-x86_64.kpkg\n");
	MemoryDirectory* may = add_state(volume, "state_2023-05-06_09:30:00",
		"kelvo-may.kpkg\n");
	ASSERT_TRUE(january != NULL && march != NULL && may != NULL);
	// A directory under the package's name doesn't count as the package, so March gets the one in
	// packages and a path without "administrative".
	ASSERT_TRUE(memory_tree_directory(march, kSystemPackage) != NULL);
	ASSERT_TRUE(memory_tree_file(may, "kelvo-may.kpkg", "", 0) != NULL);
	// Neither the January directory nor the newer March one holds this file, so the search has to
	// go on to May, and the resulting path names the May directory.
	ASSERT_TRUE(memory_tree_file(may, "kelvo-january.kpkg", "", 0) != NULL);
	// dropped: no activated-packages, a package nowhere, not a directory
	ASSERT_TRUE(add_state(volume, "state_2022-12-31_23:59:59", NULL) != NULL);
	ASSERT_TRUE(add_state(volume, "state_2023-02-01_00:00:00",
		"kelvo-gone.kpkg\n") != NULL);
	ASSERT_TRUE(memory_tree_file(volume.administrative, "state_file", "", 0)
		!= NULL);
	// ignored: not a state directory
	ASSERT_TRUE(add_state(volume, "old_2024-01-01_00:00:00",
		"kelvo-may.kpkg\n") != NULL);

	// Taken after the tree is built and before the info exists, so the comparison at the end
	// covers what the info and its states allocate.
	int available = heap_available();
	PackageVolumeInfo* info = new(std::nothrow) PackageVolumeInfo;
	ASSERT_TRUE(info != NULL);
	ASSERT_EQ(info->SetTo(volume.root, "packages"), STATUS_OK);
	ASSERT_EQ(info->LoadOldStates(), STATUS_OK);

	char states[1024];
	describe_states(*info, states, sizeof(states));
	EXPECT_STREQ(states,
		"latest: kelvo-r2-1-x86_64.kpkg\n"
		"state_2023-05-06_09:30:00: "
			"administrative/state_2023-05-06_09:30:00/kelvo-may.kpkg\n"
		"state_2023-03-01_00:00:00: kelvo-r2-1-x86_64.kpkg\n"
		"state_2023-01-02_10:00:00: "
			"administrative/state_2023-05-06_09:30:00/kelvo-january.kpkg\n");
	PackageVolumeState* newest = info->States().GetNext(
		info->States().Head());
	ASSERT_TRUE(newest != NULL);
	EXPECT_STREQ(newest->DisplayName(), "2023-05-06 09:30:00");

	// a second call adds nothing
	EXPECT_EQ(info->LoadOldStates(), STATUS_OK);
	char again[1024];
	describe_states(*info, again, sizeof(again));
	EXPECT_STREQ(again, states);

	// the info is shared; the last reference deletes its states and closes
	// the packages directory
	BReference<PackageVolumeInfo> reference(info);
	// The BReference took a second reference. ReleaseReference() returns the count from before the
	// call, 2, and leaves the BReference as the sole owner. Unset() then deletes the info, so the
	// pointer must not be used after it.
	EXPECT_EQ(info->CountReferences(), 2);
	EXPECT_EQ(volume.packages->References(), 3);
	EXPECT_EQ(info->ReleaseReference(), 2);
	EXPECT_EQ(volume.packages->References(), 3);
	reference.Unset();
	EXPECT_EQ(volume.packages->References(), 1);
	EXPECT_EQ(volume.administrative->References(), 1);
	EXPECT_EQ(january->References(), 1);
	EXPECT_EQ(march->References(), 1);
	EXPECT_EQ(may->References(), 1);
	EXPECT_EQ(heap_available(), available);
}


TEST(PackageVolumeInfo, WithoutAdministrativeDirectoryOnlyTheLatestState)
{
	memory_tree_reset_vfs();
	MemoryDirectory* root = memory_tree_directory(NULL, "disk");
	MemoryDirectory* packages = memory_tree_directory(root, "packages");
	ASSERT_TRUE(packages != NULL);
	ASSERT_TRUE(memory_tree_file(packages, "kelvo.kpkg", "", 0) != NULL);

	PackageVolumeInfo info;
	// Before SetTo() there is no packages directory to search, hence the error. After it, a
	// missing "administrative" directory isn't an error: there are just no old states.
	EXPECT_EQ(info.LoadOldStates(), STATUS_ERROR);
	ASSERT_EQ(info.SetTo(root, "packages"), STATUS_OK);
	EXPECT_EQ(info.LoadOldStates(), STATUS_OK);
	char states[256];
	describe_states(info, states, sizeof(states));
	EXPECT_STREQ(states, "latest: kelvo.kpkg\n");

	// set up again: the earlier states are gone
	ASSERT_EQ(info.SetTo(root, "packages"), STATUS_OK);
	EXPECT_EQ(info.States().Count(), 1);
	root->Release();
}


TEST(PackageVolumeInfo, OnlyTheNewestOldStatesAreKept)
{
	TestVolume volume;
	ASSERT_TRUE(volume.IsComplete());
	const int kStates = PackageVolumeInfo::kMaxOldStates + 44;
	// created out of order; every state boots the package of "packages"
	for (int i = 0; i < kStates; i++) {
		char name[32];
		// Steps of 7 modulo kStates give 000, 007, 014 and so on. They reach each number once as
		// long as kStates isn't a multiple of 7. Three digits keep the text order equal to the
		// number order for up to 1000 states.
		snprintf(name, sizeof(name), "state_%03d", i * 7 % kStates);
		ASSERT_TRUE(add_state(volume, name, "kelvo.kpkg\n") != NULL);
	}

	PackageVolumeInfo info;
	ASSERT_EQ(info.SetTo(volume.root, "packages"), STATUS_OK);
	ASSERT_EQ(info.LoadOldStates(), STATUS_OK);
	ASSERT_EQ(info.States().Count(), PackageVolumeInfo::kMaxOldStates + 1);

	PackageVolumeState* state = info.States().GetNext(info.States().Head());
	// The count is checked above, so the walk covers kMaxOldStates states. It begins at the
	// highest number and expects no gap, which leaves state_043 as the newest one dropped.
	for (int i = kStates - 1; state != NULL; i--) {
		test_set_context("state %d", i);
		char expected[32];
		snprintf(expected, sizeof(expected), "state_%03d", i);
		EXPECT_STREQ(state->Name(), expected);
		EXPECT_STREQ(state->SystemPackage(), "kelvo.kpkg");
		state = info.States().GetNext(state);
	}
	test_clear_context();
}


TEST(PackageVolumeInfo, EndlessFilesAndDirectoriesAreCutOff)
{
	static const BadFile::Kind kKinds[] = {
		BadFile::ENDLESS, BadFile::OVERSTATING
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kKinds); i++) {
		test_set_context("bad file %d", (int)kKinds[i]);
		TestVolume volume;
		ASSERT_TRUE(volume.IsComplete());
		BadFile* file = new(std::nothrow) BadFile(kKinds[i]);
		ASSERT_TRUE(file != NULL);
		ASSERT_EQ(volume.administrative->AddEntry("activated-packages", file),
			STATUS_OK);

		PackageVolumeInfo info;
		EXPECT_EQ(info.SetTo(volume.root, "packages"), STATUS_OK);
		EXPECT_STREQ(info.States().Head()->SystemPackage(), kFallbackPackage);
		// an endless file is read up to the size limit, a lying one once
		size_t allowed = kKinds[i] == BadFile::ENDLESS
			? PackageVolumeInfo::kMaxActivatedPackagesSize + 770
			: 770 + BadFile::kOverstatement;
		// 770 allows for one read beyond the size limit. For the overstating file it allows a
		// single read: a second would add another 2^40 to the claim.
		EXPECT_LE(file->Claimed(), allowed);
		EXPECT_EQ(file->References(), 1);
	}
	test_clear_context();

	memory_tree_reset_vfs();
	MemoryDirectory* root = memory_tree_directory(NULL, "disk");
	MemoryDirectory* packages = memory_tree_directory(root, "packages");
	ASSERT_TRUE(packages != NULL);
	ASSERT_TRUE(memory_tree_file(packages, "kelvo.kpkg", "", 0) != NULL);
	EndlessDirectory* endless = new(std::nothrow) EndlessDirectory;
	ASSERT_TRUE(endless != NULL);
	ASSERT_EQ(packages->AddEntry("administrative", endless), STATUS_OK);
	{
		// Every state listed is found, but none has an activated-packages
		// file; so is the latest state's.
		PackageVolumeInfo info;
		ASSERT_EQ(info.SetTo(root, "packages"), STATUS_OK);
		EXPECT_STREQ(info.States().Head()->SystemPackage(), "kelvo.kpkg");
		EXPECT_EQ(info.LoadOldStates(), STATUS_OK);
		// Exactly the loader's own limit: a higher count would mean that the scan ran on towards
		// the bound in GetNextEntry().
		EXPECT_EQ(endless->Listed(), PackageVolumeInfo::kMaxDirectoryEntries);
		EXPECT_EQ(info.States().Count(), 1);
	}
	// The block above has ended, so the info is gone and each reference taken by
	// LookupDontTraverse() has to be back.
	EXPECT_EQ(endless->References(), 1);
	EXPECT_EQ(packages->References(), 1);
	root->Release();
}
