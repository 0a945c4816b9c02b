// The tree of a package, built entry by entry as the reader reports them
// (parents before their children). The settings entry matched last follows
// the reader down the tree and back up, so that a blocked entry and all
// below it are skipped without a lookup per entry.

#include "content_handler.h"

#include <new>
#include <sys/stat.h>

namespace PackageFS {

PackageLoaderContentHandler::PackageLoaderContentHandler(
	PackageVolume* volume, PackageSettingsItem* settingsItem)
	:
	fVolume(volume),
	fSettingsItem(settingsItem),
	fLastSettingsEntry(NULL),
	fLastSettingsEntryEntry(NULL),
	fErrorOccurred(false)
{
}


PackageLoaderContentHandler::~PackageLoaderContentHandler()
{
}


status_code
PackageLoaderContentHandler::HandleEntry(BPackageEntry* entry)
{
	if (fErrorOccurred
		|| (fLastSettingsEntry != NULL && fLastSettingsEntry->IsBlocked())) {
		return STATUS_OK;
	}

	PackageDirectory* parent = fVolume->RootDirectory();
	if (entry->Parent() != NULL) {
		PackageNode* parentNode = (PackageNode*)entry->Parent()->UserToken();
		if (parentNode == NULL || !S_ISDIR(parentNode->Mode()))
			return PACKAGEFS_FAILURE(STATUS_BAD_DATA);
		parent = static_cast<PackageDirectory*>(parentNode);
	}

	if (_IsBlocked(entry))
		return STATUS_OK;

	PackageNode* node;
	status_code status = _CreateNode(entry, &node);
	if (status != STATUS_OK)
		return PACKAGEFS_FAILURE(status);
	status = node->Init(parent, entry->Name(), fVolume->NextNodeID());
	if (status != STATUS_OK) {
		delete node;
		return PACKAGEFS_FAILURE(status);
	}
	node->SetModifiedTime(entry->ModifiedTime().seconds,
		entry->ModifiedTime().nanoseconds);
	parent->AddEntry(node);
	entry->SetUserToken(node);
	return STATUS_OK;
}


status_code
PackageLoaderContentHandler::HandleEntryAttribute(BPackageEntry* entry,
	BPackageEntryAttribute* attribute)
{
	return STATUS_OK;
}


status_code
PackageLoaderContentHandler::HandleEntryDone(BPackageEntry* entry)
{
	if (entry == fLastSettingsEntryEntry) {
		fLastSettingsEntryEntry = entry->Parent();
		fLastSettingsEntry = fLastSettingsEntry->Parent();
	}
	return STATUS_OK;
}


status_code
PackageLoaderContentHandler::HandlePackageAttribute(
	const BPackageInfoAttributeValue& value)
{
	return STATUS_OK;
}


void
PackageLoaderContentHandler::HandleErrorOccurred()
{
	fErrorOccurred = true;
}


// Matches the entry against the settings below the entry matched last on
// its path; a match becomes the one matched last.
bool
PackageLoaderContentHandler::_IsBlocked(BPackageEntry* entry)
{
	if (fSettingsItem == NULL
		|| (entry->Parent() != NULL
			&& entry->Parent() != fLastSettingsEntryEntry)) {
		return false;
	}
	PackageSettingsItem::Entry* settingsEntry
		= fSettingsItem->FindEntry(fLastSettingsEntry, entry->Name());
	if (settingsEntry == NULL)
		return false;
	fLastSettingsEntry = settingsEntry;
	fLastSettingsEntryEntry = entry;
	return settingsEntry->IsBlocked();
}


// A link without a target is refused like any other damage.
status_code
PackageLoaderContentHandler::_CreateNode(BPackageEntry* entry,
	PackageNode** _node)
{
	uint32 mode = entry->Mode();
	PackageNode* node;
	switch (mode & S_IFMT) {
		case S_IFREG:
			node = new(std::nothrow) PackageFile(fVolume, mode, entry->Data());
			break;
		case S_IFDIR:
			node = new(std::nothrow) PackageDirectory(fVolume, mode);
			break;
		case S_IFLNK:
		{
			if (entry->SymlinkPath() == NULL)
				return STATUS_BAD_DATA;
			PackageSymlink* symlink
				= new(std::nothrow) PackageSymlink(fVolume, mode);
			if (symlink != NULL
				&& symlink->SetSymlinkPath(entry->SymlinkPath())
					!= STATUS_OK) {
				delete symlink;
				return STATUS_NO_MEMORY;
			}
			node = symlink;
			break;
		}
		default:
			return STATUS_BAD_DATA;
	}
	if (node == NULL)
		return STATUS_NO_MEMORY;
	*_node = node;
	return STATUS_OK;
}

}	// namespace PackageFS
