#ifndef KELVO_PACKAGE_KPKG_PACKAGE_DATA_H
#define KELVO_PACKAGE_KPKG_PACKAGE_DATA_H

// A reference to the data of an entry: a range of the uncompressed heap, or
// up to kMaxInlineDataSize bytes kept in the reference itself. A plain
// value: copies stay valid after the package reader has gone.

#include <system/defs.h>

namespace BPackageKit {
namespace BKPKG {

static const size_t kMaxInlineDataSize = 8;

class BPackageData {
public:
	// inline, of size 0
	BPackageData();

	uint64 Size() const { return fEncodedSizeAndInline & ~kInlineBit; }
	uint64 Offset() const { return fOffset; }
	bool IsEncodedInline() const
		{ return (fEncodedSizeAndInline & kInlineBit) != 0; }
	const uint8* InlineData() const { return fInlineData; }

	void SetData(uint64 size, uint64 offset);
	// size is at most kMaxInlineDataSize
	void SetData(uint8 size, const void* data);

private:
	static const uint64 kInlineBit = (uint64)1 << 63;

	uint64 fEncodedSizeAndInline;
	union {
		uint64 fOffset;
		uint8 fInlineData[kMaxInlineDataSize];
	};
};

static_assert(sizeof(BPackageData) == 16, "package data reference");

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
