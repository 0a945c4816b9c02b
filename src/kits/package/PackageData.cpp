/*
 * Keeps a piece of data either as a range of the heap or as inline bytes, told apart by one bit of
 * the size field.
 */
#include <package/kpkg/PackageData.h>

#include <string.h>

namespace BPackageKit {
namespace BKPKG {


BPackageData::BPackageData()
	:
	fEncodedSizeAndInline(kInlineBit),
	fOffset(0)
{
}


void
BPackageData::SetData(uint64 size, uint64 offset)
{
	fEncodedSizeAndInline = size & ~kInlineBit;
	fOffset = offset;
}


void
BPackageData::SetData(uint8 size, const void* data)
{
	// Capped so that the copy below stays within fInlineData.
	size = min_c(size, (uint8)kMaxInlineDataSize);
	fEncodedSizeAndInline = size | kInlineBit;
	fOffset = 0;
	if (size > 0)
		memcpy(fInlineData, data, size);
}

}	// namespace BKPKG
}	// namespace BPackageKit
