// The boot volume record kept by main() for the whole boot: the volume's
// root, its system directory and, on a packaged volume, the mounted system
// package that stands in for that directory.

#include <boot/boot_volume.h>

#include <fcntl.h>
#include <new>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/package_volume_info.h>
#include <boot/packagefs.h>
#include <boot/platform.h>
#include <boot/vfs.h>

// Turns a root directory into a boot volume record: it finds the system directory and, if that has
// packages, mounts the system package and puts its root in the directory's place. SetTo() empties
// the record, lets _SetTo() fill it step by step and empties it again on failure, so that _SetTo()
// can return at any point without undoing its work. The record holds one reference each to its
// directories and its package info. The state has none of its own and is valid only as long as the
// info is.
static const char* const kSystemDirectoryName = "system";
static const char* const kPackagesDirectoryName = "packages";


static bool
is_directory(Node* node)
{
	return (node->Type() & S_IFMT) == S_IFDIR;
}


BootVolume::BootVolume()
	:
	fRootDirectory(NULL),
	fSystemDirectory(NULL),
	fPackageVolumeInfo(NULL),
	fPackageVolumeState(NULL)
{
}


BootVolume::~BootVolume()
{
	Unset();
}


status_code
BootVolume::SetTo(Directory* rootDirectory,
	PackageVolumeInfo* packageVolumeInfo,
	PackageVolumeState* packageVolumeState)
{
	// Drops the old references before the new ones are taken, so a caller passing this record's
	// own directory or info needs a reference of its own.
	Unset();
	status_code status = _SetTo(rootDirectory, packageVolumeInfo,
		packageVolumeState);
	if (status != STATUS_OK)
		Unset();
	return status;
}


void
BootVolume::Unset()
{
	if (fSystemDirectory != NULL)
		fSystemDirectory->Release();
	if (fRootDirectory != NULL)
		fRootDirectory->Release();
	if (fPackageVolumeInfo != NULL)
		fPackageVolumeInfo->ReleaseReference();
	// Cleared so that a second call releases nothing twice, as when SetTo() fails and the
	// destructor follows.
	fSystemDirectory = NULL;
	fRootDirectory = NULL;
	fPackageVolumeState = NULL;
	fPackageVolumeInfo = NULL;
}


status_code
BootVolume::_SetTo(Directory* rootDirectory,
	PackageVolumeInfo* packageVolumeInfo,
	PackageVolumeState* packageVolumeState)
{
	if (rootDirectory == NULL) {
		dprintf("NT BootVolume::_SetTo: null root\n");
		return STATUS_INVALID_ARGUMENT;
	}
	rootDirectory->Acquire();
	fRootDirectory = rootDirectory;

	Node* systemNode = rootDirectory->Lookup(kSystemDirectoryName, true);
	if (systemNode == NULL) {
		dprintf("NT BootVolume::_SetTo: no system dir %p\n", rootDirectory);
		return STATUS_NO_SUCH_ENTRY;
	}
	if (!is_directory(systemNode)) {
		dprintf("NT BootVolume::_SetTo: system node is not a dir %p\n",
			rootDirectory);
		systemNode->Release();
		return STATUS_NO_SUCH_ENTRY;
	}
	// The reference from Lookup() passes to the record here, and Unset() gives it back.
	fSystemDirectory = static_cast<Directory*>(systemNode);

	if (packageVolumeInfo == NULL) {
		// without memory for it the volume's kind cannot be told
		fPackageVolumeInfo = new(std::nothrow) PackageVolumeInfo;
		if (fPackageVolumeInfo == NULL)
			return STATUS_NO_MEMORY;
		if (fPackageVolumeInfo->SetTo(fSystemDirectory, kPackagesDirectoryName)
				!= STATUS_OK) {
			dprintf("NT BootVolume::_SetTo: system without packages? %p\n",
				rootDirectory);
			// The volume counts as unpackaged: the plain system directory stays and SetTo()
			// succeeds. The pointer has to become null, or Unset() would release the info again.
			fPackageVolumeInfo->ReleaseReference();
			fPackageVolumeInfo = NULL;
			return STATUS_OK;
		}
	} else {
		dprintf("NT BootVolume::_SetTo: package info given?\n");
		packageVolumeInfo->AcquireReference();
		fPackageVolumeInfo = packageVolumeInfo;
	}
	// Without a chosen state the first of the list is taken. An empty list gives null, which
	// _OpenSystemPackage() turns into an error.
	fPackageVolumeState = packageVolumeState != NULL
		? packageVolumeState : fPackageVolumeInfo->States().Head();

	// The result is a descriptor or an error code, told apart by sign, so a negative value can be
	// returned as the status. This has to happen while fSystemDirectory is still the volume's own
	// directory, where the packages are looked up.
	int fd = _OpenSystemPackage();
	if (fd < 0) {
		dprintf("NT BootVolume::_SetTo: could not open system packages %d "
			"%p\n", fd, rootDirectory);
		return fd;
	}
	Directory* packageRoot = NULL;
	status_code status = packagefs_mount_file(fd, fSystemDirectory,
		packageRoot);
	// Closed before the status is looked at, so that success and failure both give the descriptor
	// back.
	close(fd);
	if (status != STATUS_OK) {
		dprintf("NT BootVolume::_SetTo: could not mount system packages %s "
			"%p\n", strerror(status), rootDirectory);
		return status;
	}

	// Swapped only after the mount has worked; the record now holds the package's root and
	// releases that in Unset().
	fSystemDirectory->Release();
	fSystemDirectory = packageRoot;
	return STATUS_OK;
}


int
BootVolume::_OpenSystemPackage()
{
	// a given info whose states were all dropped names no package
	if (fPackageVolumeState == NULL
		|| fPackageVolumeState->SystemPackage() == NULL) {
		return STATUS_NO_SUCH_ENTRY;
	}

	Node* packagesNode = fSystemDirectory->Lookup(kPackagesDirectoryName,
		false);
	if (packagesNode == NULL) {
		dprintf("NT BootVolume::_OpenSystemPackage: could not packages dir\n");
		return STATUS_ERROR;
	}
	if (!is_directory(packagesNode)) {
		dprintf("NT BootVolume::_OpenSystemPackage: could packages node is "
			"not a dir\n");
		packagesNode->Release();
		return STATUS_ERROR;
	}

	int fd = open_from(static_cast<Directory*>(packagesNode),
		fPackageVolumeState->SystemPackage(), O_RDONLY);
	packagesNode->Release();
	return fd;
}
