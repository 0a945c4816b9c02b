// Blocked paths: their text, their buffer growth, and the list of them.

#include <stdlib.h>
#include <string.h>

#include <boot/heap.h>
#include <boot/path_blocklist.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// Takes every small block the heap has left but one hole of spare bytes, so
// that only allocations that fit the hole succeed; Release() gives them back.
class HeapExhaustion {
public:
	// A spare of 0 leaves no hole at all, so afterwards even a request of a few bytes fails.
	HeapExhaustion(size_t spare = 0) : fBlocks(NULL)
	{
		// The hole is taken before the loop starts, so the loop cannot use it up, and is given
		// back only once everything else is gone.
		void* hole = spare > 0 ? malloc(spare) : NULL;
		// Large blocks go first and the halved sizes then pick up the remains. The size stops at
		// that of a pointer because each block has to hold the link to the next one.
		for (size_t size = 8192; size >= sizeof(void*); size /= 2) {
			while (void* block = malloc(size)) {
				*(void**)block = fBlocks;
				// The link sits in the first bytes of the block itself, so keeping track of the
				// blocks needs no memory while the heap runs dry.
				fBlocks = block;
			}
		}
		free(hole);
	}

	~HeapExhaustion() { Release(); }

	// Leaves fBlocks NULL, so the destructor has nothing left to do after an explicit call.
	void Release()
	{
		while (fBlocks != NULL) {
			// The link lies inside the block, so it must be read before the block is freed.
			void* next = *(void**)fBlocks;
			free(fBlocks);
			fBlocks = next;
		}
	}

private:
	void* fBlocks;
};


// A text of length characters, "a" to "z" repeated.
const char*
text_of_length(size_t length)
{
	// Every call overwrites the same buffer, so a returned text is good only until the next call.
	// The length can be 255 at most, which leaves room for the terminator.
	static char sText[256];
	for (size_t i = 0; i < length; i++)
		sText[i] = 'a' + i % 26;
	sText[length] = '\0';
	return sText;
}


// The texts from the first entry on, joined by spaces.
void
list_texts(const PathBlocklist& list, char* buffer, size_t size)
{
	// strlcat() needs a terminated string to append to, and the loop takes an empty buffer as the
	// sign that no space is due yet.
	buffer[0] = '\0';
	for (PathBlocklist::Iterator iterator = list.GetIterator();
			iterator.HasNext();) {
		if (buffer[0] != '\0')
			strlcat(buffer, " ", size);
		strlcat(buffer, iterator.Next()->Path(), size);
	}
}

}	// namespace


TEST(BlockedPath, SetToDropsOneTrailingSlash)
{
	ensure_heap();
	static const struct {
		const char* path;
		const char* expected;
	} kCases[] = {
		{ "a/b/", "a/b" },
		{ "a/b", "a/b" },
		{ "a//", "a/" },
		{ "//", "/" },
		{ "/", "" },
		{ "", "" },
		{ "/kernel", "/kernel" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("SetTo(\"%s\")", kCases[i].path);
		BlockedPath path;
		// Starting from a filled path shows that SetTo() replaces the old text, and that an empty
		// result gives up the buffer: the capacity must then be 0.
		ASSERT_TRUE(path.SetTo("previous/text"));
		EXPECT_TRUE(path.SetTo(kCases[i].path));
		EXPECT_STREQ(path.Path(), kCases[i].expected);
		EXPECT_EQ(path.Length(), strlen(kCases[i].expected));
		// The capacity counts the terminator, so with a buffer the length stays strictly below it.
		if (path.Length() == 0)
			EXPECT_EQ(path.Capacity(), 0u);
		else
			EXPECT_LT(path.Length(), path.Capacity());
	}
	test_clear_context();
}


TEST(BlockedPath, AppendJoinsWithOneSlash)
{
	ensure_heap();
	// The component loses one trailing slash as in SetTo(), and a separator is added only if both
	// sides have text. Thus "a" and "x//" give "a/x/", while "/" shrinks to nothing and leaves
	// "a/b" as it was.
	static const struct {
		const char* start;
		const char* component;
		const char* expected;
	} kCases[] = {
		{ "a/b", "c", "a/b/c" },
		{ "", "c", "c" },
		{ "a/b", "", "a/b" },
		{ "a/b", "/", "a/b" },
		{ "", "/", "" },
		{ "a", "drivers/", "a/drivers" },
		{ "a", "x//", "a/x/" },
		{ "add-ons/kernel", "drivers/bin", "add-ons/kernel/drivers/bin" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\" + \"%s\"", kCases[i].start,
			kCases[i].component);
		BlockedPath path;
		ASSERT_TRUE(path.SetTo(kCases[i].start));
		EXPECT_TRUE(path.Append(kCases[i].component));
		EXPECT_STREQ(path.Path(), kCases[i].expected);
		EXPECT_EQ(path.Length(), strlen(kCases[i].expected));
	}
	test_clear_context();

	BlockedPath path;
	EXPECT_TRUE(path.Append("add-ons"));
	EXPECT_TRUE(path.Append("kernel/"));
	EXPECT_TRUE(path.Append("usb_disk"));
	EXPECT_STREQ(path.Path(), "add-ons/kernel/usb_disk");
}


TEST(BlockedPath, CapacityGrowsByDoublingWithAMinimum)
{
	ensure_heap();
	// The new capacity is the largest of 32, twice the old capacity and the length plus one. From
	// length 40 the buffer has 41 bytes; 60 characters need 61, so doubling gives 82. From 32
	// bytes, 64 characters need 65, which is more than the doubled 64.
	static const struct {
		size_t startLength;
		size_t length;
		size_t capacity;
	} kCases[] = {
		{ 0, 5, 32 },
		{ 0, 31, 32 },
		{ 0, 32, 33 },
		{ 0, 100, 101 },
		{ 5, 31, 32 },
		{ 5, 40, 64 },
		{ 5, 64, 65 },
		{ 40, 60, 82 },
		{ 100, 150, 202 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("length %zu after %zu", kCases[i].length,
			kCases[i].startLength);
		BlockedPath path;
		// A start length of 0 sets an empty text, which leaves no buffer to double.
		ASSERT_TRUE(path.SetTo(text_of_length(kCases[i].startLength)));
		ASSERT_TRUE(path.SetTo(text_of_length(kCases[i].length)));
		EXPECT_EQ(path.Capacity(), kCases[i].capacity);
		EXPECT_STREQ(path.Path(), text_of_length(kCases[i].length));
	}
	test_clear_context();
}


TEST(BlockedPath, ShorterTextsReuseTheBuffer)
{
	ensure_heap();
	BlockedPath path;
	ASSERT_TRUE(path.SetTo(text_of_length(5)));
	ASSERT_TRUE(path.SetTo(text_of_length(40)));
	ASSERT_EQ(path.Capacity(), 64u);
	// Kept to compare addresses: an equal pointer later means that the text was written into the
	// same buffer.
	const char* buffer = path.Path();

	ASSERT_TRUE(path.SetTo("abc"));
	EXPECT_EQ(path.Path(), buffer);
	EXPECT_EQ(path.Capacity(), 64u);
	EXPECT_STREQ(path.Path(), "abc");

	// 63 characters and the terminator still fit.
	ASSERT_TRUE(path.Append(text_of_length(59)));
	EXPECT_EQ(path.Path(), buffer);
	EXPECT_EQ(path.Length(), 63u);
	// The slash and the "z" make 65 characters, which need 66 bytes, so the 64 are doubled to 128.
	ASSERT_TRUE(path.Append("z"));
	EXPECT_EQ(path.Capacity(), 128u);
	EXPECT_EQ(path.Length(), 65u);
	// The 30 characters compared are "abc/" and one whole alphabet; the check after it looks at
	// the seam where the old text ended.
	EXPECT_EQ(strncmp(path.Path(), "abc/abcdefghijklmnopqrstuvwxyz", 30), 0);
	EXPECT_STREQ(path.Path() + 63, "/z");
}


TEST(BlockedPath, GrowingByAppendKeepsTheText)
{
	ensure_heap();
	BlockedPath path;
	// Twenty components of 9 characters and 19 slashes make 199 characters, so the buffer is large
	// enough. On the way the path outgrows 32, 64 and 128 bytes.
	char expected[256] = "";
	for (int i = 0; i < 20; i++) {
		test_set_context("component %d", i);
		ASSERT_TRUE(path.Append("component"));
		if (i > 0)
			strlcat(expected, "/", sizeof(expected));
		strlcat(expected, "component", sizeof(expected));
		EXPECT_STREQ(path.Path(), expected);
		EXPECT_EQ(path.Length(), strlen(expected));
		EXPECT_LT(path.Length(), path.Capacity());
	}
	test_clear_context();
}


TEST(BlockedPath, FailedAllocationsLeaveTheTextAlone)
{
	ensure_heap();
	BlockedPath path;
	ASSERT_TRUE(path.SetTo("a/b"));
	const char* buffer = path.Path();

	// Must come after the path got its 32 bytes, since from here on no new buffer can be had.
	HeapExhaustion exhaustion;
	// 40 characters need 41 bytes, more than the 32 at hand, so both calls have to allocate and
	// fail.
	EXPECT_FALSE(path.SetTo(text_of_length(40)));
	EXPECT_FALSE(path.Append(text_of_length(40)));
	EXPECT_EQ(path.Path(), buffer);
	EXPECT_STREQ(path.Path(), "a/b");
	EXPECT_EQ(path.Length(), 3u);
	EXPECT_EQ(path.Capacity(), 32u);
	// Within the capacity nothing needs to be allocated.
	EXPECT_TRUE(path.Append("c"));
	EXPECT_STREQ(path.Path(), "a/b/c");

	// Without a buffer even a single character needs an allocation, and Path() still has to return
	// an empty string.
	BlockedPath empty;
	EXPECT_FALSE(empty.SetTo("x"));
	EXPECT_FALSE(empty.Append("x"));
	EXPECT_STREQ(empty.Path(), "");
	EXPECT_EQ(empty.Capacity(), 0u);
}


TEST(PathBlocklist, NewestEntryComesFirstAndDuplicatesAreNotAdded)
{
	ensure_heap();
	// Measured before the list exists and compared after the inner block ends, so that the list's
	// destructor has run in between.
	int available = heap_available();
	{
		PathBlocklist list;
		EXPECT_TRUE(list.IsEmpty());
		EXPECT_TRUE(list.Add("x"));
		EXPECT_TRUE(list.Add("y"));
		// Adding a listed path again succeeds but does not move it to the front: "x" is still last
		// in the texts below.
		EXPECT_TRUE(list.Add("x"));
		EXPECT_TRUE(list.Add("add-ons/kernel/drivers/"));
		EXPECT_FALSE(list.IsEmpty());

		char texts[128];
		list_texts(list, texts, sizeof(texts));
		EXPECT_STREQ(texts, "add-ons/kernel/drivers y x");

		PathBlocklist::Iterator iterator = list.GetIterator();
		BlockedPath* first = iterator.Next();
		EXPECT_EQ(first->Length(), 22u);
	}
	// The destructor deleted every entry with its text.
	EXPECT_EQ(heap_available(), available);
}


TEST(PathBlocklist, LookupIsExactAndCaseSensitive)
{
	ensure_heap();
	PathBlocklist list;
	ASSERT_TRUE(list.Add("a"));
	ASSERT_TRUE(list.Add("drivers/usb"));

	// Add() drops a trailing slash but Contains() compares the text as given, so "a/" is not found
	// although "a" is listed. A leading part such as "drivers" does not match either.
	static const struct {
		const char* path;
		bool contained;
	} kCases[] = {
		{ "a", true },
		{ "drivers/usb", true },
		{ "a/", false },
		{ "A", false },
		{ "drivers/USB", false },
		{ "drivers", false },
		{ "drivers/usb/", false },
		{ "", false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("Contains(\"%s\")", kCases[i].path);
		EXPECT_EQ(list.Contains(kCases[i].path), kCases[i].contained);
	}
	test_clear_context();
}


TEST(PathBlocklist, RemoveUnlinksOnlyTheMatchingEntry)
{
	ensure_heap();
	int available = heap_available();
	PathBlocklist list;
	ASSERT_TRUE(list.Add("first"));
	ASSERT_TRUE(list.Add("middle"));
	ASSERT_TRUE(list.Add("last"));
	char texts[128];

	list.Remove("absent");
	list.Remove("Middle");
	list_texts(list, texts, sizeof(texts));
	EXPECT_STREQ(texts, "last middle first");

	// The steps remove an entry between two others, then one that is already gone, then the head,
	// which is the newest entry, and finally the only one left.
	static const struct {
		const char* path;
		const char* remaining;
	} kSteps[] = {
		{ "middle", "last first" },
		{ "middle", "last first" },
		{ "last", "first" },
		{ "first", "" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kSteps); i++) {
		test_set_context("Remove(\"%s\") in step %zu", kSteps[i].path, i);
		list.Remove(kSteps[i].path);
		list_texts(list, texts, sizeof(texts));
		EXPECT_STREQ(texts, kSteps[i].remaining);
		EXPECT_FALSE(list.Contains(kSteps[i].path));
	}
	test_clear_context();
	EXPECT_TRUE(list.IsEmpty());
	// The list is still alive here, so it was Remove() that freed the entries and not the
	// destructor.
	EXPECT_EQ(heap_available(), available);

	// The list still works after it was emptied.
	ASSERT_TRUE(list.Add("again"));
	list_texts(list, texts, sizeof(texts));
	EXPECT_STREQ(texts, "again");
}


TEST(PathBlocklist, MakeEmptyDeletesEveryEntry)
{
	ensure_heap();
	int available = heap_available();
	PathBlocklist list;
	// The lengths run from 10 to 100 and all differ, so none of the ten texts is turned away as a
	// duplicate.
	for (int i = 0; i < 10; i++)
		ASSERT_TRUE(list.Add(text_of_length(10 + i * 10)));
	list.MakeEmpty();
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_FALSE(list.Contains(text_of_length(10)));
	EXPECT_EQ(heap_available(), available);
	// Emptying a list that is already empty must do no harm.
	list.MakeEmpty();
	EXPECT_TRUE(list.IsEmpty());
}


TEST(PathBlocklist, FailedAddLeavesTheListAsItWas)
{
	ensure_heap();
	PathBlocklist list;
	ASSERT_TRUE(list.Add("kept"));

	HeapExhaustion exhaustion;
	EXPECT_FALSE(list.Add("new"));
	// A path already listed needs no memory.
	EXPECT_TRUE(list.Add("kept"));
	// The memory has to be back before the next exhaustion is set up, as that one begins by
	// allocating its hole.
	exhaustion.Release();

	// The entry fits, its text does not.
	HeapExhaustion textExhaustion(sizeof(BlockedPath) + 16);
	// Taken with the heap already exhausted, so it counts just what the hole leaves free, and an
	// entry that stayed behind would show as a difference.
	int available = heap_available();
	EXPECT_FALSE(list.Add(text_of_length(200)));
	// The entry went again.
	EXPECT_EQ(heap_available(), available);
	textExhaustion.Release();

	char texts[64];
	list_texts(list, texts, sizeof(texts));
	EXPECT_STREQ(texts, "kept");
}
