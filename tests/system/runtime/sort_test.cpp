// Sorting and searching of the runtime.

#include <stdlib.h>
#include <string.h>

#include "test.h"

namespace {

int
compare_ints(const void* a, const void* b)
{
	int left = *(const int*)a;
	int right = *(const int*)b;
	// Comparing instead of subtracting avoids signed overflow for operands that lie far apart,
	// such as INT_MIN and 1.
	return left < right ? -1 : left > right;
}

// The name takes two letters and a terminator. The payload is filled with the first letter, so a
// payload separated from its name shows up after sorting.
struct Record {
	char name[3];
	uint8 payload[13];
};

int
compare_records(const void* a, const void* b)
{
	return strcmp(((const Record*)a)->name, ((const Record*)b)->name);
}

}	// namespace


TEST(Sort, SortsArraysOfEveryShape)
{
	static const struct {
		int values[12];
		int count;
	} kCases[] = {
		{ {}, 0 },
		{ { 1 }, 1 },
		{ { 2, 1 }, 2 },
		{ { 5, 5, 5, 5 }, 4 },
		{ { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2 }, 12 },
		{ { 3, -7, 3, 0, 12, -7, 1, 99, 4, 2, 2 }, 11 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("case %zu", i);
		int values[12];
		// The table is const, so a copy is sorted. The original values stay available for the sum.
		memcpy(values, kCases[i].values, sizeof(values));
		qsort(values, kCases[i].count, sizeof(int), compare_ints);
		int sum = 0;
		int expectedSum = 0;
		for (int j = 0; j < kCases[i].count; j++) {
			if (j > 0)
				EXPECT_LE(values[j - 1], values[j]);
			sum += values[j];
			expectedSum += kCases[i].values[j];
		}
		// Order alone is not enough: { 2, 1 } turned into { 1, 1 } would be sorted, but its sum is
		// 2 instead of 3.
		EXPECT_EQ(sum, expectedSum);
	}
}


TEST(Sort, MovesWholeOddSizedElementsAndSearches)
{
	Record records[5] = {};
	const char* names[] = { "dd", "bb", "ee", "aa", "cc" };
	for (int i = 0; i < 5; i++) {
		strcpy(records[i].name, names[i]);
		memset(records[i].payload, names[i][0], sizeof(records[i].payload));
	}
	qsort(records, 5, sizeof(Record), compare_records);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ(records[i].name[0], 'a' + i);
		// The last payload byte must have moved along with the name.
		EXPECT_EQ(records[i].payload[12], 'a' + i);
	}

	Record key = {};
	strcpy(key.name, "cc");
	// bsearch() needs the order that qsort() made with this same comparison, which looks at the
	// name and ignores the key's empty payload.
	EXPECT_EQ(bsearch(&key, records, 5, sizeof(Record), compare_records),
		(void*)&records[2]);
	// Falls between "aa" and "bb", so the search has to end without a match.
	strcpy(key.name, "ab");
	EXPECT_EQ(bsearch(&key, records, 5, sizeof(Record), compare_records),
		(void*)NULL);
}
