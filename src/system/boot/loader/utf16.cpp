// UTF-16 to UTF-8, for the names of GPT partitions and FAT long names.

#include <boot/utf16.h>

#include <string.h>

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


bool
is_continuation_byte(char byte)
{
	return ((uint8)byte & 0xc0) == 0x80;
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
to_utf8(const uint16* units, size_t unitCount, char* buffer,
	size_t bufferSize, bool* _complete)
{
	bool complete = true;
	size_t stored = 0;
	for (size_t i = 0; i < unitCount && units[i] != 0; i++) {
		uint32 codePoint = units[i];
		if (is_high_surrogate(codePoint) && i + 1 < unitCount
			&& is_low_surrogate(units[i + 1])) {
			codePoint = (((codePoint & 0x3ff) << 10) | (units[i + 1] & 0x3ff))
				+ 0x10000;
			i++;
		} else if (is_high_surrogate(codePoint)
			|| is_low_surrogate(codePoint)) {
			complete = false;
			break;
		}

		uint8 sequence[4];
		size_t length = encode_utf8(codePoint, sequence);
		// the last byte of the buffer is kept for the terminator
		if (stored + length >= bufferSize) {
			complete = false;
			break;
		}
		for (size_t j = 0; j < length; j++)
			buffer[stored++] = sequence[j];
	}

	if (_complete != NULL)
		*_complete = complete;
	if (bufferSize == 0)
		return 0;
	buffer[stored] = '\0';
	return stored + 1;
}


size_t
copy_utf8(char* buffer, const char* text, size_t bufferSize)
{
	if (bufferSize == 0)
		return 0;
	size_t length = strnlen(text, bufferSize);
	if (length == bufferSize) {
		// text[length] begins no character of its own: the one it belongs
		// to does not fit
		length = bufferSize - 1;
		while (length > 0 && is_continuation_byte(text[length]))
			length--;
	}
	memcpy(buffer, text, length);
	buffer[length] = '\0';
	return length;
}
