#ifndef KELVO_PACKAGEFS_CONTENT_HANDLER_H
#define KELVO_PACKAGEFS_CONTENT_HANDLER_H

// Builds a volume's tree from the entries the package reader reports,
// leaving out the entries the settings item blocks and all below them.

#include <package/kpkg/PackageContentHandler.h>

#include "package_settings_item.h"
#include "package_tree.h"

namespace PackageFS {

using BPackageKit::BKPKG::BPackageContentHandler;
using BPackageKit::BKPKG::BPackageEntry;
using BPackageKit::BKPKG::BPackageEntryAttribute;
using BPackageKit::BKPKG::BPackageInfoAttributeValue;

class PackageLoaderContentHandler : public BPackageContentHandler {
public:
	// The settings item may be null.
	PackageLoaderContentHandler(PackageVolume* volume,
		PackageSettingsItem* settingsItem);
	virtual ~PackageLoaderContentHandler();

	virtual status_code HandleEntry(BPackageEntry* entry);
	virtual status_code HandleEntryAttribute(BPackageEntry* entry,
		BPackageEntryAttribute* attribute);
	virtual status_code HandleEntryDone(BPackageEntry* entry);
	virtual status_code HandlePackageAttribute(
		const BPackageInfoAttributeValue& value);
	virtual void HandleErrorOccurred();

private:
	bool _IsBlocked(BPackageEntry* entry);
	status_code _CreateNode(BPackageEntry* entry, PackageNode** _node);

	PackageVolume* fVolume;
	PackageSettingsItem* fSettingsItem;
	PackageSettingsItem::Entry* fLastSettingsEntry;
	const BPackageEntry* fLastSettingsEntryEntry;
	bool fErrorOccurred;
};

}	// namespace PackageFS

#endif
