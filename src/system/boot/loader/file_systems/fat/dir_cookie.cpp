// The names of directory entries: long names gathered from their UTF-16
// pieces and turned into UTF-8, and 8.3 names.

#include "dir_cookie.h"

#include <string.h>

#include <boot/entry_name.h>
#include <boot/utf16.h>

#include "code_page_437.h"
#include "short_name.h"

namespace FATFS {

// A base name starting with this byte starts with 0xe5, which would mark
// the entry as deleted.
static const uint8 kEscapedDeletedEntry = 0x05;


// Builds the name of the directory entry an iteration has reached. Long-name pieces go through
// AddLongNamePiece, which fills unicodeName from its end towards the front; SetName then converts
// the result when it belongs to the 8.3 entry, and falls back on Set8_3Name otherwise. Both forms
// share storage in a union, so once name is written the gathered units are gone.
dir_cookie::dir_cookie()
	:
	nameLength(0),
	hasLongName(false),
	longNameNext(0),
	longNameChecksum(0)
{
	Rewind();
	name[0] = '\0';
}


void
dir_cookie::Rewind()
{
	index = -1;
	entryOffset = 0;
	hasLongName = false;
	listedNames.Clear();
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

	// Raised first, so that the new units land just before the ones held: with 5 held, a piece of
	// 13 goes in front of them and 18 are counted.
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
	bool complete;
	size_t size = to_utf8(unicodeName + kMaxLongNameUnits - nameLength,
		nameLength, text, sizeof(text), &complete);
	if (!complete)
		return false;
	memcpy(name, text, size);
	return true;
}


void
dir_cookie::Set8_3Name(const char* base, const char* extension)
{
	uint16 units[kBaseNameLength + 1 + kExtensionLength];
	uint32 baseLength = without_trailing_spaces(base, kBaseNameLength);
	uint32 extensionLength = without_trailing_spaces(extension,
		kExtensionLength);
	uint32 count = 0;
	for (uint32 i = 0; i < baseLength; i++)
		units[count++] = code_page_437_unit(base[i]);
	if (baseLength > 0 && (uint8)base[0] == kEscapedDeletedEntry)
		units[0] = code_page_437_unit(kDeletedEntry);
	// The dot comes only with an extension: KERNEL and SYS give KERNEL.SYS, while README with a
	// blank extension gives README.
	if (extensionLength > 0) {
		units[count++] = '.';
		for (uint32 i = 0; i < extensionLength; i++)
			units[count++] = code_page_437_unit(extension[i]);
	}
	to_utf8(units, count, name, sizeof(name));
}


void
dir_cookie::AddLongNamePiece(const long_name_entry& piece)
{
	// A name of three pieces arrives as 3 with the flag, then 2, then 1; longNameNext runs 2, 1,
	// 0, and SetName accepts only 0.
	uint8 number = piece.fSequence & ~kLastLongNameEntry;
	if ((piece.fSequence & kLastLongNameEntry) != 0) {
		ResetName();
		hasLongName = number >= 1 && number <= kMaxLongNameEntries;
		longNameChecksum = piece.fChecksum;
	} else if (number == 0 || number != longNameNext
		|| piece.fChecksum != longNameChecksum) {
		hasLongName = false;
	}
	if (!hasLongName)
		return;

	uint16 units[kLongNameUnitsPerEntry];
	piece.GetUnits(units);
	hasLongName = AddNameChars(units, kLongNameUnitsPerEntry);
	longNameNext = number - 1;
}


void
dir_cookie::SetName(const dir_entry& entry)
{
	bool longName = hasLongName && longNameNext == 0
		&& longNameChecksum == entry.NameChecksum() && ConvertNameToUTF8()
		&& is_valid_entry_name(name);
	// Cleared whether or not the name was used, so that no later entry can take it.
	hasLongName = false;
	if (!longName)
		Set8_3Name(entry.fBaseName, entry.fExtension);
}

}	// namespace FATFS
