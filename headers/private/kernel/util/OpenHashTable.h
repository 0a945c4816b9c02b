/*
 * Finds elements by key in an array of chains, using only the links inside the elements, so
 * nothing is allocated per insertion. The bucket array comes from Init(), which has to succeed
 * before elements can be added; until then lookups and removals find nothing. Hashes are reduced
 * modulo the bucket count, so growing the array means relinking each element. The table owns the
 * array but not the elements, and it does no locking of its own.
 */
#ifndef KELVO_UTIL_OPEN_HASH_TABLE_H
#define KELVO_UTIL_OPEN_HASH_TABLE_H

// Intrusive hash table with chaining. The Definition supplies:
//   typedef ... KeyType; typedef ... ValueType;
//   size_t HashKey(KeyType key) const;
//   size_t Hash(ValueType* value) const;
//   bool Compare(KeyType key, ValueType* value) const;
//   ValueType*& GetLink(ValueType* value) const;
// With AutoExpand the bucket array doubles whenever an insertion finds the
// element count at or above 200/256 of the bucket count.

#include <new>
#include <stdlib.h>
#include <string.h>

#include <system/defs.h>

template<typename Definition, bool AutoExpand = true>
class BOpenHashTable {
public:
	typedef typename Definition::KeyType KeyType;
	typedef typename Definition::ValueType ValueType;

	class Iterator {
	public:
		Iterator(const BOpenHashTable* table)
			: fTable(table), fBucket(0), fNext(NULL) { _Advance(); }

		bool HasNext() const { return fNext != NULL; }

		// Call only while HasNext() is true. The successor is fetched before the element is handed
		// out, so the caller may remove that element and go on.
		ValueType* Next()
		{
			ValueType* value = fNext;
			fNext = fTable->_Link(value);
			if (fNext == NULL) {
				fBucket++;
				_Advance();
			}
			return value;
		}

	private:
		void _Advance()
		{
			// The loop steps past the bucket it took the chain from, and the decrement undoes
			// that. With buckets 0 and 1 empty and 2 filled, it stops at 3 and goes back to 2,
			// from where Next() moves on to 3 once the chain ends.
			while (fNext == NULL && fBucket < fTable->fTableSize)
				fNext = fTable->fTable[fBucket++];
			if (fNext != NULL)
				fBucket--;
		}

		const BOpenHashTable* fTable;
		size_t fBucket;
		ValueType* fNext;
	};

	BOpenHashTable() : fTableSize(0), fItemCount(0), fTable(NULL) {}
	explicit BOpenHashTable(const Definition& definition)
		: fDefinition(definition), fTableSize(0), fItemCount(0), fTable(NULL) {}
	~BOpenHashTable() { free(fTable); }

	status_code Init(size_t initialSize)
	{
		if (initialSize == 0)
			return STATUS_INVALID_ARGUMENT;
		// Allocating first leaves the old table usable on failure. On success the old elements are
		// dropped without their links being touched.
		ValueType** table = _AllocateTable(initialSize);
		if (table == NULL)
			return STATUS_NO_MEMORY;
		free(fTable);
		fTable = table;
		fTableSize = initialSize;
		fItemCount = 0;
		return STATUS_OK;
	}

	size_t TableSize() const { return fTableSize; }
	size_t CountElements() const { return fItemCount; }

	ValueType* Lookup(KeyType key) const
	{
		if (fTableSize == 0)
			return NULL;
		for (ValueType* value = fTable[fDefinition.HashKey(key) % fTableSize];
				value != NULL; value = _Link(value)) {
			if (fDefinition.Compare(key, value))
				return value;
		}
		return NULL;
	}

	status_code Insert(ValueType* value)
	{
		if (fTableSize == 0)
			return STATUS_NO_INIT_TABLE;
		// With 8 buckets the limit is 1600: 6 elements give 1536 and still fit, 7 give 1792, so
		// the eighth insertion doubles to 16 first. If that fails, the element is not inserted.
		if (AutoExpand && fItemCount * 256 >= fTableSize * 200) {
			status_code status = _Resize(fTableSize * 2);
			if (status != STATUS_OK)
				return status;
		}
		InsertUnchecked(value);
		return STATUS_OK;
	}

	// Needs a non-empty bucket array and never grows it. Equal keys are not detected.
	void InsertUnchecked(ValueType* value)
	{
		size_t index = fDefinition.Hash(value) % fTableSize;
		_Link(value) = fTable[index];
		fTable[index] = value;
		fItemCount++;
	}

	bool Remove(ValueType* value)
	{
		if (fTableSize == 0)
			return false;
		// Following the address of each link lets the chain's head and its later elements be
		// unlinked alike. The hash must be unchanged since insertion.
		ValueType** slot = &fTable[fDefinition.Hash(value) % fTableSize];
		for (; *slot != NULL; slot = &_Link(*slot)) {
			if (*slot != value)
				continue;
			*slot = _Link(value);
			_Link(value) = NULL;
			fItemCount--;
			return true;
		}
		return false;
	}

	// Unlinks every element and hands back the first of them, chained
	// through their links, so that the caller can release them.
	ValueType* Clear(bool returnElements = false)
	{
		ValueType* chain = NULL;
		for (size_t i = 0; i < fTableSize; i++) {
			ValueType* value = fTable[i];
			while (value != NULL) {
				// The link is read first because chaining the element for return overwrites it.
				ValueType* next = _Link(value);
				if (returnElements) {
					_Link(value) = chain;
					chain = value;
				}
				value = next;
			}
			fTable[i] = NULL;
		}
		fItemCount = 0;
		return chain;
	}

	Iterator GetIterator() const { return Iterator(this); }

private:
	// the failure of an insertion into a table that was never initialised
	static const status_code STATUS_NO_INIT_TABLE = STATUS_ERROR;

	ValueType*& _Link(ValueType* value) const
		{ return fDefinition.GetLink(value); }

	static ValueType** _AllocateTable(size_t size)
	{
		// Keeps the byte count below from wrapping to a small allocation.
		if (size > SIZE_MAX / sizeof(ValueType*))
			return NULL;
		ValueType** table = (ValueType**)malloc(size * sizeof(ValueType*));
		if (table != NULL)
			memset(table, 0, size * sizeof(ValueType*));
		return table;
	}

	status_code _Resize(size_t newSize)
	{
		ValueType** newTable = _AllocateTable(newSize);
		if (newTable == NULL)
			return STATUS_NO_MEMORY;
		for (size_t i = 0; i < fTableSize; i++) {
			ValueType* value = fTable[i];
			while (value != NULL) {
				ValueType* next = _Link(value);
				size_t index = fDefinition.Hash(value) % newSize;
				_Link(value) = newTable[index];
				newTable[index] = value;
				value = next;
			}
		}
		free(fTable);
		fTable = newTable;
		fTableSize = newSize;
		return STATUS_OK;
	}

	Definition fDefinition;
	size_t fTableSize;
	size_t fItemCount;
	ValueType** fTable;
};

#endif
