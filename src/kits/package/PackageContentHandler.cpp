#include <package/kpkg/PackageContentHandler.h>

namespace BPackageKit {
namespace BKPKG {


BPackageContentHandler::~BPackageContentHandler()
{
}

}	// namespace BKPKG
}	// namespace BPackageKit
