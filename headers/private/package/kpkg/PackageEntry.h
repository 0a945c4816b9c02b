#ifndef KELVO_PACKAGE_KPKG_PACKAGE_ENTRY_H
#define KELVO_PACKAGE_KPKG_PACKAGE_ENTRY_H

// One entry of a package's directory tree as the reader reports it. Names
// and link paths point into the reader's sections; the object lives only
// until its entry is done.

#include <package/kpkg/PackageData.h>

namespace BPackageKit {
namespace BKPKG {

struct BPackageTime {
	uint32 seconds;
	uint32 nanoseconds;
};


class BPackageEntry {
public:
	// a regular file with permissions 0644
	static const uint32 kDefaultMode = 0x81a4;

	BPackageEntry(BPackageEntry* parent, const char* name);

	const BPackageEntry* Parent() const { return fParent; }
	const char* Name() const { return fName; }
	void* UserToken() const { return fUserToken; }

	uint32 Mode() const { return fMode; }
	const BPackageTime& AccessTime() const { return fAccessTime; }
	const BPackageTime& ModifiedTime() const { return fModifiedTime; }
	const BPackageTime& CreationTime() const { return fCreationTime; }

	BPackageData& Data() { return fData; }
	const BPackageData& Data() const { return fData; }
	const char* SymlinkPath() const { return fSymlinkPath; }

	void SetUserToken(void* token) { fUserToken = token; }
	// the file-type bits and the permissions: the low 16 bits of the mode
	void SetType(uint32 mode);
	void SetPermissions(uint32 permissions);
	void SetAccessTime(uint32 seconds) { fAccessTime.seconds = seconds; }
	void SetModifiedTime(uint32 seconds) { fModifiedTime.seconds = seconds; }
	void SetCreationTime(uint32 seconds) { fCreationTime.seconds = seconds; }
	void SetAccessTimeNanos(uint32 nanos)
		{ fAccessTime.nanoseconds = nanos; }
	void SetModifiedTimeNanos(uint32 nanos)
		{ fModifiedTime.nanoseconds = nanos; }
	void SetCreationTimeNanos(uint32 nanos)
		{ fCreationTime.nanoseconds = nanos; }
	void SetSymlinkPath(const char* path) { fSymlinkPath = path; }

private:
	BPackageEntry* fParent;
	const char* fName;
	void* fUserToken;
	uint32 fMode;
	BPackageTime fAccessTime;
	BPackageTime fModifiedTime;
	BPackageTime fCreationTime;
	BPackageData fData;
	const char* fSymlinkPath;
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
