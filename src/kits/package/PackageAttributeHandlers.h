#ifndef KELVO_PACKAGE_ATTRIBUTE_HANDLERS_H
#define KELVO_PACKAGE_ATTRIBUTE_HANDLERS_H

// The handlers that turn the package attributes section into package-info
// attributes: one for the top level, and one for the children of each kind
// of compound attribute (versions, resolvables, resolvable expressions,
// writable files, settings files, users). A compound attribute is reported
// when its children's list ends.

#include <new>

#include <package/kpkg/AttributeHandler.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

class PackageAttributeHandler : public AttributeHandler {
public:
	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler);

private:
	// Sets up the value of a compound attribute and the handler for its
	// children; false for the other attributes.
	status_code _StartCompound(uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler, bool* _isCompound);

	BPackageInfoAttributeValue fPackageInfoValue;
};


// The message for an attribute that has no place where it is found, unless
// unknown attributes are ignored.
status_code unexpected_package_attribute(AttributeHandlerContext* context,
	uint8 id, const char* where);


// Makes the handler of an attribute's children when there are any
// (_handler given); the parser ignores lists that get none.
template<typename Handler, typename... Arguments>
status_code
new_child_handler(AttributeHandler** _handler, Arguments&&... arguments)
{
	if (_handler == NULL)
		return STATUS_OK;
	*_handler = new(std::nothrow) Handler(arguments...);
	return *_handler != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
