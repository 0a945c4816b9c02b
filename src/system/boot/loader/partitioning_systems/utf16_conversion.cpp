// UTF-16 to UTF-8, for the partition names of a GPT.

#include "utf16_conversion.h"

namespace {

bool
is_high_surrogate(uint32 unit)
{
	return unit >= 0xd800 && unit <= 0xdbff;
}


bool
is_low_surrogate(uint32 unit)
{
	return unit >= 0xdc00 && unit <= 0xdfff;
}


// Writes the UTF-8 bytes of codePoint into sequence; returns their number.
size_t
encode_utf8(uint32 codePoint, uint8* sequence)
{
	if (codePoint <= 0x7f) {
		sequence[0] = codePoint;
		return 1;
	}
	if (codePoint <= 0x7ff) {
		sequence[0] = 0xc0 | (codePoint >> 6);
		sequence[1] = 0x80 | (codePoint & 0x3f);
		return 2;
	}
	if (codePoint <= 0xffff) {
		sequence[0] = 0xe0 | (codePoint >> 12);
		sequence[1] = 0x80 | ((codePoint >> 6) & 0x3f);
		sequence[2] = 0x80 | (codePoint & 0x3f);
		return 3;
	}
	sequence[0] = 0xf0 | (codePoint >> 18);
	sequence[1] = 0x80 | ((codePoint >> 12) & 0x3f);
	sequence[2] = 0x80 | ((codePoint >> 6) & 0x3f);
	sequence[3] = 0x80 | (codePoint & 0x3f);
	return 4;
}

}	// namespace


size_t
to_utf8(const uint16* name, size_t nameLength, char* buffer,
	size_t bufferSize)
{
	size_t stored = 0;
	for (size_t i = 0; i < nameLength && name[i] != 0; i++) {
		uint32 codePoint = name[i];
		if (is_low_surrogate(codePoint))
			break;
		if (is_high_surrogate(codePoint)) {
			if (i + 1 >= nameLength || !is_low_surrogate(name[i + 1]))
				break;
			codePoint = (((codePoint & 0x3ff) << 10) | (name[i + 1] & 0x3ff))
				+ 0x10000;
			i++;
		}

		uint8 sequence[4];
		size_t length = encode_utf8(codePoint, sequence);
		// the last byte of the buffer is kept for the terminator
		for (size_t j = 0; j < length && stored + 1 < bufferSize; j++)
			buffer[stored++] = sequence[j];
	}

	if (bufferSize == 0)
		return 0;
	buffer[stored] = '\0';
	return stored + 1;
}
