#ifndef MKKPKG_PACKAGE_HEADER_H
#define MKKPKG_PACKAGE_HEADER_H

// The 80-byte header at the start of a package file.

#include <cstdint>

#include "package_format.h"
#include "section_encoder.h"

struct SectionLengths {
	uint64_t fLength = 0;
	uint64_t fStringsLength = 0;
	uint64_t fStringsCount = 0;

	static SectionLengths Of(const EncodedSection& section)
	{
		return {section.fBytes.size(), section.fStringsLength,
			section.fStringsCount};
	}
};

struct PackageHeader {
	uint64_t fTotalSize = 0;
	kpkg::Compression fCompression = kpkg::kCompressionNone;
	uint64_t fHeapStoredSize = 0;
	uint64_t fHeapUncompressedSize = 0;
	SectionLengths fTOC;
	SectionLengths fAttributes;
};

// The header's bytes; the section lengths must fit their fields.
void package_header_encode(const PackageHeader& header,
	uint8_t (&bytes)[kpkg::kHeaderSize]);

#endif
