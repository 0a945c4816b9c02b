#ifndef KELVO_PACKAGE_KPKG_PACKAGE_ENTRY_ATTRIBUTE_H
#define KELVO_PACKAGE_KPKG_PACKAGE_ENTRY_ATTRIBUTE_H

// An extended attribute of an entry: its name, type code and data.

#include <package/kpkg/PackageData.h>

namespace BPackageKit {
namespace BKPKG {

class BPackageEntryAttribute {
public:
	BPackageEntryAttribute(const char* name)
		:
		fName(name),
		fType(0)
	{
	}

	const char* Name() const { return fName; }
	uint32 Type() const { return fType; }
	BPackageData& Data() { return fData; }
	const BPackageData& Data() const { return fData; }

	void SetType(uint32 type) { fType = type; }

private:
	const char* fName;
	uint32 fType;
	BPackageData fData;
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
