#ifndef KELVO_PACKAGE_KPKG_ATTRIBUTE_HANDLER_H
#define KELVO_PACKAGE_KPKG_ATTRIBUTE_HANDLER_H

// The handlers an attribute tree is parsed with: one per open list of the
// tree, stacked, the top one handling the list being read.

#include <package/kpkg/ErrorOutput.h>
#include <package/kpkg/PackageAttributeValue.h>
#include <package/kpkg/PackageContentHandler.h>
#include <util/SinglyLinkedList.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

struct AttributeHandlerContext {
	BErrorOutput* errorOutput;
	BPackageContentHandler* packageContentHandler;
	// the file's minor version is newer than the reader's
	bool ignoreUnknownAttributes;
	BKPKGPackageSectionID section;

	AttributeHandlerContext(BErrorOutput* errorOutput,
		BPackageContentHandler* packageContentHandler,
		BKPKGPackageSectionID section, bool ignoreUnknownAttributes);

	void ErrorOccurred();
	// A package attribute to the content handler; STATUS_NOT_SUPPORTED
	// counts as success while unknown attributes are ignored.
	status_code ReportPackageAttribute(
		const BPackageInfoAttributeValue& value);
};


class AttributeHandler : public SinglyLinkedListLinkImpl<AttributeHandler> {
public:
	AttributeHandler();
	virtual ~AttributeHandler();

	int Level() const { return fLevel; }
	void SetLevel(int level) { fLevel = level; }

	// _handler is given only when the attribute has children: a handler
	// stored there takes the children's list. The base ignores the
	// attribute.
	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler);
	// at the end of the handler's list
	virtual status_code NotifyDone(AttributeHandlerContext* context);
	virtual status_code Delete(AttributeHandlerContext* context);

protected:
	int fLevel;
};


// Takes a list whose attributes nobody reads.
class IgnoreAttributeHandler : public AttributeHandler {
};

typedef SinglyLinkedList<AttributeHandler> AttributeHandlerList;

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
