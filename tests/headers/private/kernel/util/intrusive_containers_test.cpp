// The intrusive lists, the hash table and reference counting.

#include <stdio.h>

#include <boot/heap.h>
#include <util/DoublyLinkedList.h>
#include <util/OpenHashTable.h>
#include <util/Referenceable.h>
#include <util/SinglyLinkedList.h>

#include "heap_setup.h"
#include "test.h"

namespace {

// Exercises intrusive lists and a hash table through one element type that carries its own links
// for both lists and for a hash chain, then reference counting through an object that reports its
// callbacks. The doubly linked list tests turn list order into text with describe() and compare
// strings, while the others check returned pointers and counts. Tests that set up a table or
// create an object with new call ensure_heap() first. Items are declared before the list that
// links them, so they outlive it.
struct Item : DoublyLinkedListLinkImpl<Item>, SinglyLinkedListLinkImpl<Item> {
	int key;
	int tag;
	Item* hashLink;

	// The defaults let arrays of items be declared first and filled in later.
	Item(int key = 0, int tag = 0) : key(key), tag(tag), hashLink(NULL) {}
};

typedef DoublyLinkedList<Item> ItemList;


// The keys of a list from head to tail, as text, e.g. "3 1 2".
void
describe(ItemList& list, char* buffer, size_t size)
{
	// Gives an empty list the text "", as the loop then writes nothing.
	buffer[0] = '\0';
	size_t used = 0;
	for (ItemList::Iterator it = list.GetIterator(); it.HasNext();) {
		Item* item = it.Next();
		// snprintf returns the length the text needs, not what fitted, so the buffer must hold the
		// whole text or size - used would wrap around.
		used += snprintf(buffer + used, size - used, used == 0 ? "%d" : " %d",
			item->key);
	}
}


}	// namespace


TEST(DoublyLinkedList, InsertRemoveBothEnds)
{
	Item a(1), b(2), c(3), d(4);
	ItemList list;
	EXPECT_TRUE(list.IsEmpty());
	list.Insert(&b);
	list.Insert(&c);
	// False inserts at the head; the default appends. The list goes from 2 3 to 1 2 3, and then to
	// 1 2 3 4.
	list.Insert(&a, false);
	list.Insert(&d);
	char text[64];
	describe(list, text, sizeof(text));
	EXPECT_STREQ(text, "1 2 3 4");
	EXPECT_EQ(list.Count(), 4);

	// Taking off both ends makes the list move its head and its tail, and the new head must have
	// no previous element.
	list.Remove(&a);
	list.Remove(&d);
	describe(list, text, sizeof(text));
	EXPECT_STREQ(text, "2 3");
	EXPECT_EQ(list.Head(), &b);
	EXPECT_EQ(list.Tail(), &c);
	EXPECT_EQ(list.GetPrevious(&b), (Item*)NULL);

	list.Remove(&b);
	list.Remove(&c);
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(list.Tail(), (Item*)NULL);
}


// Each tag is the item's insertion index, so the tags reveal the order among equal keys. Keys 2 1
// 2 1 carry tags 0 1 2 3; sorted, the ones keep 1 before 3 and the twos keep 0 before 2, giving "1
// 3 0 2".
TEST(DoublyLinkedList, SortMovesTheFirstMinimumFrontKeepingEqualOrder)
{
	static const struct {
		int keys[6];
		int count;
		const char* sorted;
		const char* tags;
	} kCases[] = {
		{ { 3, 1, 2 }, 3, "1 2 3", "1 2 0" },
		{ { 2, 1, 2, 1 }, 4, "1 1 2 2", "1 3 0 2" },
		{ { 5 }, 1, "5", "0" },
		{ { 1, 2, 3, 4 }, 4, "1 2 3 4", "0 1 2 3" },
		{ { 4, 3, 2, 1, 0 }, 5, "0 1 2 3 4", "4 3 2 1 0" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		Item items[6];
		ItemList list;
		for (int j = 0; j < kCases[i].count; j++) {
			// The assignment copies the link members too, so it has to come before the item is
			// inserted.
			items[j] = Item(kCases[i].keys[j], j);
			list.Insert(&items[j]);
		}
		list.Sort([](const Item* a, const Item* b) { return a->key < b->key; });

		char keys[64];
		describe(list, keys, sizeof(keys));
		EXPECT_STREQ(keys, kCases[i].sorted);
		char tags[64] = "";
		size_t used = 0;
		for (Item* item = list.Head(); item != NULL; item = list.GetNext(item)) {
			used += snprintf(tags + used, sizeof(tags) - used,
				used == 0 ? "%d" : " %d", item->tag);
		}
		EXPECT_STREQ(tags, kCases[i].tags);
	}
}


TEST(DoublyLinkedList, NullElementStopsTheLoader)
{
	ItemList list;
	// The assertion text shows NULL as __null, the compiler's own expansion of the macro, so that
	// is what must match.
	EXPECT_PANIC(list.Insert(NULL), "): element != __null");
	EXPECT_PANIC(list.Remove(NULL),
		"ASSERT FAILED (headers/private/kernel/util/DoublyLinkedList:");
}


TEST(SinglyLinkedList, AddPrependsAndRemoveUnlinks)
{
	Item a(1), b(2), c(3);
	SinglyLinkedList<Item> list;
	list.Add(&a);
	list.Add(&b);
	list.Add(&c);
	EXPECT_EQ(list.Count(), 3);
	EXPECT_EQ(list.Head(), &c);
	// The list is 3 2 1 here. The first removal joins c to a; the second finds nothing and returns
	// false.
	EXPECT_TRUE(list.Remove(&b));
	EXPECT_FALSE(list.Remove(&b));
	EXPECT_EQ(list.GetNext(&c), &a);
	EXPECT_EQ(list.RemoveHead(), &c);
	EXPECT_EQ(list.RemoveHead(), &a);
	EXPECT_EQ(list.RemoveHead(), (Item*)NULL);
}


namespace {

// Hash() goes through HashKey() so that an item and its key give the same hash; if they differed,
// lookups could search the wrong bucket.
struct ItemHashDefinition {
	typedef int KeyType;
	typedef Item ValueType;

	size_t HashKey(int key) const { return (size_t)key; }
	size_t Hash(Item* item) const { return HashKey(item->key); }
	bool Compare(int key, Item* item) const { return item->key == key; }
	// Returned by reference so the table can write the chain pointer inside the item.
	Item*& GetLink(Item* item) const { return item->hashLink; }
};

}	// namespace


TEST(BOpenHashTable, GrowsAtTheLoadLimitAndFindsEverything)
{
	ensure_heap();
	BOpenHashTable<ItemHashDefinition> table;
	ASSERT_EQ(table.Init(8), STATUS_OK);
	static Item items[40];
	for (int i = 0; i < 40; i++) {
		items[i] = Item(i * 7, i);
		// 200/256 of 8 buckets is 6.25: the insertion that finds 7 doubles
		if (i == 7)
			EXPECT_EQ(table.TableSize(), 8u);
		ASSERT_EQ(table.Insert(&items[i]), STATUS_OK);
		if (i == 7)
			EXPECT_EQ(table.TableSize(), 16u);
	}
	EXPECT_EQ(table.CountElements(), 40u);
	for (int i = 0; i < 40; i++)
		EXPECT_EQ(table.Lookup(i * 7), &items[i]);
	// Keys are multiples of 7, so 3 was never inserted.
	EXPECT_EQ(table.Lookup(3), (Item*)NULL);

	EXPECT_TRUE(table.Remove(&items[5]));
	EXPECT_FALSE(table.Remove(&items[5]));
	// 35 is the key of items[5], 5 * 7.
	EXPECT_EQ(table.Lookup(35), (Item*)NULL);

	size_t seen = 0;
	for (auto it = table.GetIterator(); it.HasNext(); it.Next())
		seen++;
	EXPECT_EQ(seen, 39u);
}


// The false argument turns growth off. Twenty items in 4 buckets put at least five in some bucket,
// so the lookups must follow chains.
TEST(BOpenHashTable, FixedSizeTableNeverGrows)
{
	ensure_heap();
	BOpenHashTable<ItemHashDefinition, false> table;
	ASSERT_EQ(table.Init(4), STATUS_OK);
	static Item items[20];
	for (int i = 0; i < 20; i++) {
		items[i] = Item(i);
		ASSERT_EQ(table.Insert(&items[i]), STATUS_OK);
	}
	EXPECT_EQ(table.TableSize(), 4u);
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(table.Lookup(i), &items[i]);
}


namespace {

// The counters belong to the test, so they can still be read after the object is deleted.
struct Counted : BReferenceable {
	int* firstAcquired;
	int* destroyed;

	Counted(int* firstAcquired, int* destroyed)
		: firstAcquired(firstAcquired), destroyed(destroyed) {}
	virtual ~Counted() { (*destroyed)++; }

protected:
	virtual void FirstReferenceAcquired() { (*firstAcquired)++; }
};

}	// namespace


TEST(BReferenceable, CountsReturnPreviousValuesAndLastReleaseDeletes)
{
	ensure_heap();
	int firstAcquired = 0;
	int destroyed = 0;
	Counted* object = new(std::nothrow) Counted(&firstAcquired, &destroyed);
	ASSERT_TRUE(object != NULL);
	EXPECT_EQ(object->CountReferences(), 1);
	// Both calls return the count before the change: 1 while going to 2, then 2 while going back
	// to 1. The count never leaves 0, so firstAcquired stays 0.
	EXPECT_EQ(object->AcquireReference(), 1);
	EXPECT_EQ(firstAcquired, 0);
	EXPECT_EQ(object->ReleaseReference(), 2);
	EXPECT_EQ(destroyed, 0);

	{
		// This reference adds its own count and drops it at the end of the block, leaving the
		// initial one.
		BReference<Counted> reference(object);
		EXPECT_EQ(object->CountReferences(), 2);
		BReference<Counted> copy = reference;
		EXPECT_EQ(object->CountReferences(), 3);
		copy.Unset();
		EXPECT_EQ(object->CountReferences(), 2);
	}
	EXPECT_EQ(object->CountReferences(), 1);
	// Releases the initial reference, which deletes the object; only the counters may be used
	// afterwards.
	EXPECT_EQ(object->ReleaseReference(), 1);
	EXPECT_EQ(destroyed, 1);
}


TEST(BReferenceable, AcquiringFromZeroCallsFirstReferenceAcquired)
{
	int firstAcquired = 0;
	int destroyed = 0;

	// Keeps the object alive at count 0, as a cache would.
	struct Cached : Counted {
		Cached(int* a, int* d) : Counted(a, d) {}
	protected:
		// The object is on the stack, so the last release must not delete it.
		virtual void LastReferenceReleased() {}
	} object(&firstAcquired, &destroyed);

	EXPECT_EQ(object.ReleaseReference(), 1);
	EXPECT_EQ(destroyed, 0);
	EXPECT_EQ(object.AcquireReference(), 0);
	EXPECT_EQ(firstAcquired, 1);
	// The count goes from 1 to 2, so the callback does not run again.
	EXPECT_EQ(object.AcquireReference(), 1);
	EXPECT_EQ(firstAcquired, 1);
}


TEST(BReference, TakingOverAReferenceDoesNotAddOne)
{
	ensure_heap();
	int firstAcquired = 0;
	int destroyed = 0;
	Counted* object = new(std::nothrow) Counted(&firstAcquired, &destroyed);
	ASSERT_TRUE(object != NULL);
	{
		// True hands the initial reference to the BReference, whose destructor then releases the
		// last one; no explicit release follows.
		BReference<Counted> reference(object, true);
		EXPECT_EQ(object->CountReferences(), 1);
		EXPECT_EQ(reference.Get(), object);
	}
	EXPECT_EQ(destroyed, 1);
}
