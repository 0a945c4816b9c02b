#ifndef KELVO_PACKAGE_ENTRY_ATTRIBUTE_HANDLERS_H
#define KELVO_PACKAGE_ENTRY_ATTRIBUTE_HANDLERS_H

// The handlers of the TOC: the root handler, which starts an entry for
// each top-level "dir:entry" and passes every other attribute to the
// package-attribute handling, and the handlers of entries and of their
// extended attributes.

#include "PackageAttributeHandlers.h"

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

class RootAttributeHandler : public PackageAttributeHandler {
public:
	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
