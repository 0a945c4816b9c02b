#ifndef KELVO_BOOT_PACKAGE_VOLUME_INFO_H
#define KELVO_BOOT_PACKAGE_VOLUME_INFO_H

// The package states of a packaged system volume: the latest state and the
// old ones kept below "packages/administrative", each with the path of its
// system package file relative to "packages".

#include <system/defs.h>
#include <util/DoublyLinkedList.h>
#include <util/Referenceable.h>

class Directory;
struct __DIR;

class PackageVolumeState : public DoublyLinkedListLinkImpl<PackageVolumeState> {
public:
	PackageVolumeState();
	~PackageVolumeState();

	// A null name is the latest state.
	status_code SetTo(const char* stateName);
	void Unset();

	const char* Name() const { return fName; }
	const char* DisplayName() const;
	const char* SystemPackage() const { return fSystemPackage; }
	status_code SetSystemPackage(const char* path);

	// Where a package file of this state lies, relative to "packages".
	void GetPackagePath(const char* name, char* path, size_t pathSize) const;

	static bool IsNewer(const PackageVolumeState* a,
		const PackageVolumeState* b);

private:
	PackageVolumeState(const PackageVolumeState&) = delete;
	PackageVolumeState& operator=(const PackageVolumeState&) = delete;

	char* fName;
	char* fDisplayName;
	char* fSystemPackage;
};

class PackageVolumeInfo : public BReferenceable {
public:
	typedef DoublyLinkedList<PackageVolumeState> StateList;

	// Bounds for what a damaged volume may present.
	static const int32 kMaxOldStates = 256;
	static const int32 kMaxDirectoryEntries = 65536;
	static const off_t kMaxActivatedPackagesSize = 4 * 1024 * 1024;

	PackageVolumeInfo();
	virtual ~PackageVolumeInfo();

	status_code SetTo(Directory* baseDirectory, const char* packagesPath);
	status_code LoadOldStates();

	// The latest state first, then the old states from newest to oldest.
	const StateList& States() const { return fStates; }

private:
	PackageVolumeInfo(const PackageVolumeInfo&) = delete;
	PackageVolumeInfo& operator=(const PackageVolumeInfo&) = delete;

	void _Unset();
	status_code _AddOldState(const char* name);
	status_code _InitState(Directory* packagesDirectory, __DIR* stream,
		PackageVolumeState* state);
	void _FindSystemPackage(Directory* packagesDirectory,
		PackageVolumeState* state, const char* name, char* path,
		size_t pathSize);
	status_code _ParseActivatedPackagesFile(Directory* packagesDirectory,
		PackageVolumeState* state, char* packageName,
		size_t packageNameSize);

	StateList fStates;
	__DIR* fPackagesDir;
	bool fOldStatesLoaded;
};

// Whether a package file name is that of the system package.
bool is_system_package(const char* name);

#endif
