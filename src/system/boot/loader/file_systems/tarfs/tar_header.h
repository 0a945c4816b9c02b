#ifndef KELVO_TARFS_TAR_HEADER_H
#define KELVO_TARFS_TAR_HEADER_H

// One 512-byte ustar header block, and the checks a header of the archive
// must pass before any of its fields is used: the archive comes from the
// disk, so every field is outside input.

#include <system/defs.h>

namespace TarFS {

static const size_t kTarBlockSize = 512;

// typeflag values
static const char kTarRegularFile = '0';
static const char kTarOldRegularFile = '\0';
static const char kTarSymbolicLink = '2';
static const char kTarDirectory = '5';

struct tar_header {
	char name[100];
	char mode[8];
	char uid[8];
	char gid[8];
	char size[12];
	char modification_time[12];
	char checksum[8];
	char type;
	char linkname[100];
	char magic[6];
	char version[2];
	char user_name[32];
	char group_name[32];
	char device_major[8];
	char device_minor[8];
	char prefix[155];
	char padding[12];
} KELVO_PACKED;

static_assert(sizeof(tar_header) == kTarBlockSize, "a header is one block");

// "ustar" with a NUL (the POSIX form) or with two spaces and a NUL.
bool tar_header_has_valid_magic(const tar_header* header);

// The stored sum of the header's bytes (the checksum field counted as
// spaces) matches, as an unsigned or, as some writers made it, a signed sum.
bool tar_header_has_valid_checksum(const tar_header* header);

// The data size, or -1 when the field is not an octal number (leading
// spaces, digits, then only NULs and spaces up to the end of the field).
int64 tar_header_size(const tar_header* header);

// The POSIX form keeps the start of a path longer than the name field in
// the prefix field.
bool tar_header_has_name_prefix(const tar_header* header);

// Terminate the name and the link target in place and return them; either
// may use its whole field. The byte written is the first of the field behind
// it: the mode, never read, and the magic, which must have been checked.
char* tar_header_terminate_name(tar_header* header);
char* tar_header_terminate_linkname(tar_header* header);

}	// namespace TarFS

#endif
