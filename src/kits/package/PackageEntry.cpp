/*
 * Sets up a package entry with the default mode and no user or symlink path, and replaces parts of
 * its mode bits.
 */
#include <package/kpkg/PackageEntry.h>

namespace BPackageKit {
namespace BKPKG {


BPackageEntry::BPackageEntry(BPackageEntry* parent, const char* name)
	:
	fParent(parent),
	fName(name),
	fUserToken(NULL),
	fMode(kDefaultMode),
	fAccessTime(),
	fModifiedTime(),
	fCreationTime(),
	fSymlinkPath(NULL)
{
}


void
BPackageEntry::SetType(uint32 mode)
{
	// Replaces all low 16 bits, so permissions set earlier are lost unless mode carries them.
	fMode = (fMode & ~(uint32)0xffff) | (mode & 0xffff);
}


void
BPackageEntry::SetPermissions(uint32 permissions)
{
	fMode = (fMode & ~(uint32)0xfff) | (permissions & 0xfff);
}

}	// namespace BKPKG
}	// namespace BPackageKit
