/*
 * Resets a package-info attribute value to zero bytes and an ID that stands for no attribute.
 */
#include <package/kpkg/PackageInfoAttributeValue.h>

#include <string.h>

namespace BPackageKit {
namespace BKPKG {


void
BPackageInfoAttributeValue::Clear()
{
	memset(this, 0, sizeof(*this));
	attributeID = B_PACKAGE_INFO_ENUM_COUNT;
}

}	// namespace BKPKG
}	// namespace BPackageKit
