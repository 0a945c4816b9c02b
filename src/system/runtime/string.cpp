// The string and memory functions of the loader's C library.

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

// The loader copies and clears whole blocks, frame buffers and images, on
// firmware that may be emulated instruction by instruction: the memory
// functions move eight bytes a step, four steps a loop, and bytes only at
// the ends. A word may lie at any address (x86 allows it).
typedef uint64_t __attribute__((__may_alias__, __aligned__(1))) unaligned_word;

// Lengths are used up in three stages: whole 32-byte loops, then 8-byte words, then single bytes.
// A memcpy of 45 bytes takes one loop, one word and five bytes.
static const size_t kWordSize = sizeof(uint64_t);
static const size_t kLoopSize = 4 * kWordSize;


// Copies strictly from front to back, reading each word before it stores one. memmove relies on
// this order when the target lies below an overlapping source.
void*
memcpy(void* dest, const void* source, size_t length)
{
	char* to = (char*)dest;
	const char* from = (const char*)source;
	for (; length >= kLoopSize; length -= kLoopSize) {
		unaligned_word* target = (unaligned_word*)to;
		const unaligned_word* words = (const unaligned_word*)from;
		target[0] = words[0];
		target[1] = words[1];
		target[2] = words[2];
		target[3] = words[3];
		to += kLoopSize;
		from += kLoopSize;
	}
	for (; length >= kWordSize; length -= kWordSize) {
		*(unaligned_word*)to = *(const unaligned_word*)from;
		to += kWordSize;
		from += kWordSize;
	}
	while (length-- > 0)
		*to++ = *from++;
	return dest;
}


// Overlapping ranges with the target behind the source are copied from the
// end, so that no byte is overwritten before it is read.
void*
memmove(void* dest, const void* source, size_t length)
{
	char* to = (char*)dest;
	const char* from = (const char*)source;
	if (to == from || length == 0)
		return dest;
	// With the target below the source, a front-to-back copy overwrites only bytes already read.
	// With the target at or past the source's end, nothing overlaps.
	if (to < from || to >= from + length)
		return memcpy(dest, source, length);
	for (; length >= kWordSize; length -= kWordSize) {
		*(unaligned_word*)(to + length - kWordSize)
			= *(const unaligned_word*)(from + length - kWordSize);
	}
	// The test has already lowered length, so it indexes the last byte not yet copied. The lowest
	// bytes, fewer than eight, go last.
	while (length-- > 0)
		to[length] = from[length];
	return dest;
}


void*
memset(void* dest, int value, size_t length)
{
	unsigned char* to = (unsigned char*)dest;
	// The cast keeps the low byte and the product repeats it in all eight: 0xAB gives
	// 0xABABABABABABABAB, and -1 gives all ones. Without the cast a negative value would spoil the
	// pattern.
	uint64_t word = (unsigned char)value * 0x0101010101010101ULL;
	for (; length >= kLoopSize; length -= kLoopSize) {
		unaligned_word* target = (unaligned_word*)to;
		target[0] = word;
		target[1] = word;
		target[2] = word;
		target[3] = word;
		to += kLoopSize;
	}
	for (; length >= kWordSize; length -= kWordSize) {
		*(unaligned_word*)to = word;
		to += kWordSize;
	}
	while (length-- > 0)
		*to++ = (unsigned char)value;
	return dest;
}


// Bytes compare as unsigned, so 0x80 sorts above 0x7f. The sign of the first difference is the
// order; a length of 0 compares equal.
int
memcmp(const void* a, const void* b, size_t length)
{
	const unsigned char* left = (const unsigned char*)a;
	const unsigned char* right = (const unsigned char*)b;
	for (size_t i = 0; i < length; i++) {
		if (left[i] != right[i])
			return left[i] - right[i];
	}
	return 0;
}


void*
memchr(const void* source, int value, size_t length)
{
	const unsigned char* bytes = (const unsigned char*)source;
	for (size_t i = 0; i < length; i++) {
		if (bytes[i] == (unsigned char)value)
			return (void*)(bytes + i);
	}
	return NULL;
}


size_t
strlen(const char* text)
{
	size_t length = 0;
	while (text[length] != '\0')
		length++;
	return length;
}


size_t
strnlen(const char* text, size_t maxLength)
{
	size_t length = 0;
	// The bound is tested before the byte is read, so text needs no terminator within maxLength.
	while (length < maxLength && text[length] != '\0')
		length++;
	return length;
}


int
strcmp(const char* a, const char* b)
{
	// Testing only a for its end is enough: if b ends first, the two characters differ and the
	// loop stops.
	while (*a != '\0' && *a == *b) {
		a++;
		b++;
	}
	return (unsigned char)*a - (unsigned char)*b;
}


int
strncmp(const char* a, const char* b, size_t length)
{
	for (; length > 0; length--, a++, b++) {
		// When both strings end together the difference is 0, so this one return serves a mismatch
		// and a common end.
		if (*a != *b || *a == '\0')
			return (unsigned char)*a - (unsigned char)*b;
	}
	return 0;
}


int
strcasecmp(const char* a, const char* b)
{
	// No string reaches this bound, so only a difference or the terminator ends the comparison.
	return strncasecmp(a, b, SIZE_MAX);
}


int
strncasecmp(const char* a, const char* b, size_t length)
{
	for (; length > 0; length--, a++, b++) {
		// tolower is defined only for unsigned char values and EOF, so a plain char that is
		// negative must be cast first.
		int left = tolower((unsigned char)*a);
		int right = tolower((unsigned char)*b);
		if (left != right || left == '\0')
			return left - right;
	}
	return 0;
}


char*
strcpy(char* dest, const char* source)
{
	char* to = dest;
	while ((*to++ = *source++) != '\0')
		;
	return dest;
}


// Fills exactly length bytes, padding with zeros. A source of length or more characters leaves
// dest without a terminator.
char*
strncpy(char* dest, const char* source, size_t length)
{
	size_t i = 0;
	for (; i < length && source[i] != '\0'; i++)
		dest[i] = source[i];
	for (; i < length; i++)
		dest[i] = '\0';
	return dest;
}


// Returns the source's full length, so a result of size or more means the copy was cut. With size
// 4, "kernel" is stored as "ker" and 6 is returned. The source must be terminated even when it
// does not fit.
size_t
strlcpy(char* dest, const char* source, size_t size)
{
	size_t length = strlen(source);
	// With size 0 nothing may be written, and size - 1 would wrap around.
	if (size > 0) {
		size_t copy = length < size - 1 ? length : size - 1;
		memcpy(dest, source, copy);
		dest[copy] = '\0';
	}
	return length;
}


size_t
strlcat(char* dest, const char* source, size_t size)
{
	size_t destLength = strnlen(dest, size);
	// No terminator within size: dest is left as it is. Past this point size - destLength is at
	// least 1, so strlcpy always terminates. Appending "cdef" to "ab" with size 5 stores "abcd"
	// and returns 6.
	if (destLength == size)
		return size + strlen(source);
	return destLength + strlcpy(dest + destLength, source, size - destLength);
}


char*
strcat(char* dest, const char* source)
{
	strcpy(dest + strlen(dest), source);
	return dest;
}


char*
strncat(char* dest, const char* source, size_t length)
{
	char* to = dest + strlen(dest);
	size_t i = 0;
	for (; i < length && source[i] != '\0'; i++)
		to[i] = source[i];
	// The terminator comes on top of the limit, so up to length + 1 bytes are written after the
	// old text.
	to[i] = '\0';
	return dest;
}


char*
strchr(const char* text, int c)
{
	for (;; text++) {
		// The match is tested before the end, so searching for '\0' finds the terminator itself.
		if (*text == (char)c)
			return (char*)text;
		if (*text == '\0')
			return NULL;
	}
}


char*
strrchr(const char* text, int c)
{
	const char* found = NULL;
	for (;; text++) {
		if (*text == (char)c)
			found = text;
		if (*text == '\0')
			return (char*)found;
	}
}


char*
strstr(const char* text, const char* part)
{
	size_t partLength = strlen(part);
	// An empty part matches at once, even in an empty text. Near the end of text strncmp stops at
	// the terminator, so it does not read beyond it.
	for (; *text != '\0' || partLength == 0; text++) {
		if (strncmp(text, part, partLength) == 0)
			return (char*)text;
	}
	return NULL;
}


size_t
strspn(const char* text, const char* accept)
{
	size_t length = 0;
	// strchr also finds the terminator of accept, so without the first test the scan would run
	// past the end of text.
	while (text[length] != '\0' && strchr(accept, text[length]) != NULL)
		length++;
	return length;
}


size_t
strcspn(const char* text, const char* reject)
{
	size_t length = 0;
	while (text[length] != '\0' && strchr(reject, text[length]) == NULL)
		length++;
	return length;
}


char*
strndup(const char* text, size_t maxLength)
{
	// strnlen bounds the read, so text may lack a terminator within maxLength. The copy always
	// gets one, and the caller frees it.
	size_t length = strnlen(text, maxLength);
	char* copy = (char*)malloc(length + 1);
	if (copy == NULL)
		return NULL;
	memcpy(copy, text, length);
	copy[length] = '\0';
	return copy;
}


char*
strdup(const char* text)
{
	return strndup(text, SIZE_MAX);
}

}
