// The package header's fields.

#include "package_header.h"

#include <cstring>

#include "byte_order.h"


// Fills the header from one table that keeps each field's offset, width and value together. The
// array is cleared first, which leaves bytes 52 to 55, covered by no field, at zero.
void
package_header_encode(const PackageHeader& header,
	uint8_t (&bytes)[kpkg::kHeaderSize])
{
	memset(bytes, 0, sizeof(bytes));
	memcpy(bytes + kpkg::kHeaderMagic, kpkg::kMagic, sizeof(kpkg::kMagic));
	// Each value is stored big-endian in `size` bytes: the chunk size 65536 becomes 00 01 00 00 at
	// offset 20. The length of the attributes section gets 4 bytes, enough for the 1 MiB that
	// package_build allows.
	const struct {
		kpkg::HeaderField field;
		size_t size;
		uint64_t value;
	} kFields[] = {
		{kpkg::kHeaderSizeField, 2, kpkg::kHeaderSize},
		{kpkg::kHeaderVersion, 2, kpkg::kFormatVersion},
		{kpkg::kHeaderTotalSize, 8, header.fTotalSize},
		{kpkg::kHeaderMinorVersion, 2, kpkg::kMinorFormatVersion},
		{kpkg::kHeaderCompression, 2, header.fCompression},
		{kpkg::kHeaderChunkSize, 4, kpkg::kChunkSize},
		{kpkg::kHeaderHeapCompressed, 8, header.fHeapStoredSize},
		{kpkg::kHeaderHeapUncompressed, 8, header.fHeapUncompressedSize},
		{kpkg::kHeaderAttributesLength, 4, header.fAttributes.fLength},
		{kpkg::kHeaderAttributesStringsLength, 4,
			header.fAttributes.fStringsLength},
		{kpkg::kHeaderAttributesStringsCount, 4,
			header.fAttributes.fStringsCount},
		{kpkg::kHeaderTOCLength, 8, header.fTOC.fLength},
		{kpkg::kHeaderTOCStringsLength, 8, header.fTOC.fStringsLength},
		{kpkg::kHeaderTOCStringsCount, 8, header.fTOC.fStringsCount},
	};
	for (const auto& field : kFields)
		store_big_endian(bytes + field.field, field.value, field.size);
}
