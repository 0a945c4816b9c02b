// The names of directory entries: long names gathered from their UTF-16
// pieces and turned into UTF-8, and 8.3 names.

#include "dir_cookie.h"

#include <string.h>

namespace FATFS {

dir_cookie::dir_cookie()
	:
	nameLength(0)
{
	Rewind();
	name[0] = '\0';
}


void
dir_cookie::Rewind()
{
	index = -1;
	entryOffset = 0;
}


bool
dir_cookie::AddNameChars(const uint16* units, uint32 count)
{
	uint32 length = 0;
	while (length < count && units[length] != 0)
		length++;
	if (length == 0)
		return true;
	if (length > kMaxLongNameUnits - nameLength)
		return false;

	nameLength += length;
	memcpy(unicodeName + kMaxLongNameUnits - nameLength, units,
		length * sizeof(uint16));
	return true;
}


// The units and the text share their storage, so the text is built apart.
bool
dir_cookie::ConvertNameToUTF8()
{
	char text[kMaxNameBytes + 1];
	uint32 length = 0;
	const uint16* units = unicodeName + kMaxLongNameUnits - nameLength;
	for (uint32 i = 0; i < nameLength; i++) {
		uint16 unit = units[i];
		uint8 bytes[3];
		uint32 size;
		if (unit < 0x80) {
			bytes[0] = unit;
			size = 1;
		} else if (unit < 0x800) {
			bytes[0] = 0xc0 | unit >> 6;
			bytes[1] = 0x80 | (unit & 0x3f);
			size = 2;
		} else {
			bytes[0] = 0xe0 | unit >> 12;
			bytes[1] = 0x80 | ((unit >> 6) & 0x3f);
			bytes[2] = 0x80 | (unit & 0x3f);
			size = 3;
		}
		if (length + size > kMaxNameBytes)
			return false;
		memcpy(text + length, bytes, size);
		length += size;
	}
	memcpy(name, text, length);
	name[length] = '\0';
	return true;
}


static uint32
length_without_trailing_spaces(const char* text, uint32 length)
{
	while (length > 0 && text[length - 1] == ' ')
		length--;
	return length;
}


void
dir_cookie::Set8_3Name(const char* base, const char* extension)
{
	uint32 baseLength = length_without_trailing_spaces(base, kBaseNameLength);
	uint32 extensionLength = length_without_trailing_spaces(extension,
		kExtensionLength);
	memcpy(name, base, baseLength);
	uint32 length = baseLength;
	if (extensionLength > 0) {
		name[length++] = '.';
		memcpy(name + length, extension, extensionLength);
		length += extensionLength;
	}
	name[length] = '\0';
}

}	// namespace FATFS
