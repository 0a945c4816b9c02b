#ifndef KELVO_PACKAGE_KPKG_PACKAGE_CONTENT_HANDLER_H
#define KELVO_PACKAGE_KPKG_PACKAGE_CONTENT_HANDLER_H

// What the package reader reports a package's contents to. A result other
// than STATUS_OK stops the parse and becomes its result. After
// HandleErrorOccurred() the entries still open receive HandleEntryDone().

#include <package/kpkg/PackageEntry.h>
#include <package/kpkg/PackageEntryAttribute.h>
#include <package/kpkg/PackageInfoAttributeValue.h>

namespace BPackageKit {
namespace BKPKG {

class BPackageContentHandler {
public:
	virtual ~BPackageContentHandler();

	// with every attribute in front of the entry's first nested entry or
	// extended attribute
	virtual status_code HandleEntry(BPackageEntry* entry) = 0;
	virtual status_code HandleEntryAttribute(BPackageEntry* entry,
		BPackageEntryAttribute* attribute) = 0;
	// with all of the entry's attributes
	virtual status_code HandleEntryDone(BPackageEntry* entry) = 0;

	virtual status_code HandlePackageAttribute(
		const BPackageInfoAttributeValue& value) = 0;

	virtual void HandleErrorOccurred() = 0;
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
