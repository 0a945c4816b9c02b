// The order of keys of each type.

#include "bplustree.h"

#include <string.h>

namespace BFS {

namespace {

// A number key is read whole when it is long enough; a shorter one (only on
// a damaged volume, or from a caller) gets zeroes for its missing bytes, so
// that nothing beyond a key is read.
template<typename Value>
Value
key_value(const void* key, int keyLength)
{
	Value value = 0;
	if (keyLength > 0)
		memcpy(&value, key, min_c((size_t)keyLength, sizeof(Value)));
	return value;
}


template<typename Value>
int32
compare_numbers(const void* key1, int keyLength1, const void* key2,
	int keyLength2)
{
	Value value1 = key_value<Value>(key1, keyLength1);
	Value value2 = key_value<Value>(key2, keyLength2);
	if (value1 < value2)
		return -1;
	return value1 > value2 ? 1 : 0;
}


// NaN is neither greater nor smaller, so it compares equal to everything.
template<typename Value>
int32
compare_floats(const void* key1, int keyLength1, const void* key2,
	int keyLength2)
{
	Value value1 = key_value<Value>(key1, keyLength1);
	Value value2 = key_value<Value>(key2, keyLength2);
	if (value2 > value1)
		return -1;
	return value1 > value2 ? 1 : 0;
}


// Equal over their common length, strings compare by their length up to a
// terminator: "ab" sorts before "abc".
int32
compare_strings(const void* key1, int keyLength1, const void* key2,
	int keyLength2)
{
	size_t common = min_c(keyLength1, keyLength2);
	int result = strncmp((const char*)key1, (const char*)key2, common);
	if (result != 0)
		return result;

	size_t length1 = strnlen((const char*)key1, keyLength1);
	size_t length2 = strnlen((const char*)key2, keyLength2);
	if (length1 < length2)
		return -1;
	return length1 > length2 ? 1 : 0;
}

}	// namespace


int32
compareKeys(uint32 type, const void* key1, int keyLength1, const void* key2,
	int keyLength2)
{
	switch (type) {
		case kStringType:
		case kMimeStringType:
			return compare_strings(key1, keyLength1, key2, keyLength2);
		case kInt32Type:
			return compare_numbers<int32>(key1, keyLength1, key2, keyLength2);
		case kUInt32Type:
			return compare_numbers<uint32>(key1, keyLength1, key2, keyLength2);
		case kInt64Type:
			return compare_numbers<int64>(key1, keyLength1, key2, keyLength2);
		case kUInt64Type:
			return compare_numbers<uint64>(key1, keyLength1, key2, keyLength2);
		case kFloatType:
			return compare_floats<float>(key1, keyLength1, key2, keyLength2);
		case kDoubleType:
			return compare_floats<double>(key1, keyLength1, key2, keyLength2);
		default:
			return -1;
	}
}

}	// namespace BFS
