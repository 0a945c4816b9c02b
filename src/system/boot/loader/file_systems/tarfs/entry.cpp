// What every entry of a tar volume has: a name in the archive and an ID.

#include "tarfs.h"

#include <string.h>

namespace TarFS {

// IDs stay unique across every tar volume mounted while the loader runs.
static int32 sNextID = 1;


Entry::Entry(const char* name)
	:
	fName(name),
	fID(sNextID++)
{
}


Entry::~Entry()
{
}


Directory*
Entry::ToTarDirectory()
{
	return NULL;
}


status_code
Entry::CopyName(char* buffer, size_t bufferSize) const
{
	if (buffer == NULL && bufferSize > 0)
		return STATUS_INVALID_ARGUMENT;
	return strlcpy(buffer, fName, bufferSize) < bufferSize
		? STATUS_OK : STATUS_VALUE_TOO_LARGE;
}

}	// namespace TarFS
