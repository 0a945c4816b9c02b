// The checks of a ustar header's fields.

#include "tar_header.h"

#include <stddef.h>
#include <string.h>

namespace TarFS {

static const char kPosixMagic[6] = { 'u', 's', 't', 'a', 'r', '\0' };
static const char kOldMagic[8] = { 'u', 's', 't', 'a', 'r', ' ', ' ', '\0' };


// Parsed within the field: a number that fills it runs into no other field.
static int64
parse_octal(const char* field, size_t length)
{
	size_t i = 0;
	while (i < length && field[i] == ' ')
		i++;

	int64 value = 0;
	for (; i < length && field[i] >= '0' && field[i] <= '7'; i++)
		value = value * 8 + (field[i] - '0');

	for (; i < length; i++) {
		if (field[i] != '\0' && field[i] != ' ')
			return -1;
	}
	return value;
}


bool
tar_header_has_valid_magic(const tar_header* header)
{
	// the old form runs on into the version field
	const char* magic = (const char*)header + offsetof(tar_header, magic);
	return memcmp(magic, kPosixMagic, sizeof(kPosixMagic)) == 0
		|| memcmp(magic, kOldMagic, sizeof(kOldMagic)) == 0;
}


bool
tar_header_has_valid_checksum(const tar_header* header)
{
	int64 stored = parse_octal(header->checksum, sizeof(header->checksum));
	if (stored < 0)
		return false;

	const size_t checksumStart = offsetof(tar_header, checksum);
	const size_t checksumEnd = checksumStart + sizeof(header->checksum);
	const uint8* bytes = (const uint8*)header;
	int64 unsignedSum = 0;
	int64 signedSum = 0;
	for (size_t i = 0; i < kTarBlockSize; i++) {
		uint8 byte = i >= checksumStart && i < checksumEnd ? ' ' : bytes[i];
		unsignedSum += byte;
		signedSum += (int8)byte;
	}
	return stored == unsignedSum || stored == signedSum;
}


int64
tar_header_size(const tar_header* header)
{
	return parse_octal(header->size, sizeof(header->size));
}


bool
tar_header_has_name_prefix(const tar_header* header)
{
	// the old form keeps other fields where the prefix would be
	return memcmp(header->magic, kPosixMagic, sizeof(kPosixMagic)) == 0
		&& header->prefix[0] != '\0';
}


char*
tar_header_terminate_name(tar_header* header)
{
	static_assert(offsetof(tar_header, mode)
		== offsetof(tar_header, name) + sizeof(header->name), "mode follows");
	header->mode[0] = '\0';
	return header->name;
}


char*
tar_header_terminate_linkname(tar_header* header)
{
	static_assert(offsetof(tar_header, magic)
		== offsetof(tar_header, linkname) + sizeof(header->linkname),
		"magic follows");
	header->magic[0] = '\0';
	return header->linkname;
}

}	// namespace TarFS
