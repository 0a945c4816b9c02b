#include <support/StringHash.h>


uint32
hash_hash_string_part(const char* string, size_t maxLength)
{
	uint32 hash = 0;
	for (size_t i = 0; i < maxLength && string[i] != '\0'; i++) {
		// a byte from 0x80 on counts as negative and sets the upper bits
		uint32 character = (uint32)(int32)(int8)string[i];
		hash = (((hash >> 28) ^ hash) << 4) ^ character;
	}
	return hash;
}
