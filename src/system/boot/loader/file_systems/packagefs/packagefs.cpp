// Mounting a package file, and cutting the paths the user blocked out of a
// mounted package.

#include <boot/packagefs.h>

#include <new>

#include <boot/path_blocklist.h>
#include <package/kpkg/PackageReaderImpl.h>

#include "content_handler.h"
#include "vfs_nodes.h"

using namespace PackageFS;
using BPackageKit::BKPKG::BPrivate::PackageReaderImpl;

// the system package, whose blocked entries the settings file lists
static const char* const kSystemPackageName = "kelvo";


status_code
packagefs_mount_file(int fd, ::Directory* systemDirectory, ::Directory*& _root)
{
	PackageLoaderErrorOutput errorOutput;
	PackageReaderImpl packageReader(&errorOutput);
	status_code status = packageReader.Init(fd, false, 0);
	if (status != STATUS_OK)
		return PACKAGEFS_FAILURE(status);

	PackageVolume* volume = new(std::nothrow) PackageVolume;
	if (volume == NULL)
		return STATUS_NO_MEMORY;
	BReference<PackageVolume> volumeReference(volume, true);
	status = volume->Init(fd, packageReader.RawHeapReader());
	if (status != STATUS_OK)
		return PACKAGEFS_FAILURE(status);

	PackageSettingsItem* settingsItem
		= PackageSettingsItem::Load(systemDirectory, kSystemPackageName);
	PackageLoaderContentHandler handler(volume, settingsItem);
	status = packageReader.ParseContent(&handler);
	delete settingsItem;
	if (status != STATUS_OK)
		return PACKAGEFS_FAILURE(status);

	::Node* root;
	status = create_node(volume->RootDirectory(), root);
	if (status != STATUS_OK)
		return PACKAGEFS_FAILURE(status);
	_root = static_cast< ::Directory*>(root);
	return STATUS_OK;
}


// The system directory of a packaged boot volume is the root of its
// mounted system package.
status_code
packagefs_apply_path_blocklist(::Directory* systemDirectory,
	const PathBlocklist& pathBlocklist)
{
	if (systemDirectory == NULL)
		return STATUS_INVALID_ARGUMENT;
	PackageDirectory* root
		= static_cast<PackageFS::Directory*>(systemDirectory)->Shown();
	for (PathBlocklist::Iterator iterator = pathBlocklist.GetIterator();
			iterator.HasNext();) {
		root->RemoveEntry(iterator.Next()->Path());
	}
	return STATUS_OK;
}
