#ifndef KELVO_PACKAGE_KPKG_PACKAGE_ATTRIBUTE_VALUE_H
#define KELVO_PACKAGE_KPKG_PACKAGE_ATTRIBUTE_VALUE_H

// One decoded attribute value. Strings point into the section they were
// read from and live as long as the reader.

#include <string.h>

#include <package/kpkg/PackageData.h>
#include <package/kpkg/kpkg.h>

namespace BPackageKit {
namespace BKPKG {

struct BPackageAttributeValue {
	union {
		int64 signedInt;
		uint64 unsignedInt;
		const char* string;
		struct {
			uint64 size;
			union {
				uint64 offset;
				uint8 raw[kMaxInlineDataSize];
			};
		} data;
	};
	uint8 type;
	uint8 encoding;

	BPackageAttributeValue()
		:
		type(B_KPKG_ATTRIBUTE_TYPE_INVALID),
		encoding(0)
	{
		memset(&data, 0, sizeof(data));
	}

	void SetTo(int64 value)
	{
		signedInt = value;
		type = B_KPKG_ATTRIBUTE_TYPE_INT;
	}

	void SetTo(uint64 value)
	{
		unsignedInt = value;
		type = B_KPKG_ATTRIBUTE_TYPE_UINT;
	}

	void SetTo(const char* value)
	{
		string = value;
		type = B_KPKG_ATTRIBUTE_TYPE_STRING;
	}

	void SetToData(uint64 size, uint64 offset)
	{
		data.size = size;
		data.offset = offset;
		type = B_KPKG_ATTRIBUTE_TYPE_RAW;
		encoding = B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP;
	}

	// size is at most kMaxInlineDataSize
	void SetToData(uint8 size, const void* rawData)
	{
		data.size = size;
		if (size > 0)
			memcpy(data.raw, rawData, size);
		type = B_KPKG_ATTRIBUTE_TYPE_RAW;
		encoding = B_KPKG_ATTRIBUTE_ENCODING_RAW_INLINE;
	}
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
