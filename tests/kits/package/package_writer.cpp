/*
 * Builds a package file in memory from the bottom up. ByteBuffer collects raw bytes, AttributeTree
 * encodes tagged attributes into one, and PackageSection pairs such a tree with its string table.
 * PackageWriter::Write() joins header space, file data and both sections, derives the header
 * fields from the resulting sizes and has Patch() store them in big-endian order. Trees, strings
 * and file data must therefore be complete before Write(), and header changes belong between
 * Write() and another Patch().
 */
#include "package_writer.h"

#include <stdlib.h>
#include <string.h>


ByteBuffer::ByteBuffer()
	:
	fData(NULL),
	fSize(0),
	fCapacity(0)
{
}


ByteBuffer::~ByteBuffer()
{
	free(fData);
}


void
ByteBuffer::Append(const void* data, size_t size)
{
	if (fSize + size > fCapacity) {
		// At least doubles, but never less than needed or 64: a full buffer of 64 grows to 128 for
		// one more byte and to 264 for 200 more. The block may move, so pointers from Data() don't
		// survive an append.
		size_t capacity = max_c(2 * fCapacity, fSize + size);
		capacity = max_c(capacity, (size_t)64);
		fData = (uint8*)realloc(fData, capacity);
		fCapacity = capacity;
	}
	// An empty ByteBuffer has a NULL Data(), which must not reach memcpy().
	if (size > 0)
		memcpy(fData + fSize, data, size);
	fSize += size;
}


void
ByteBuffer::AppendBigEndian(uint64 value, size_t size)
{
	// Highest byte first: 0x1234 in two bytes gives 0x12, 0x34. Bits above the given size are
	// dropped.
	for (size_t i = size; i > 0; i--)
		AppendByte(value >> (8 * (i - 1)));
}


void
ByteBuffer::AppendLEB128(uint64 value)
{
	// Seven bits per byte, lowest first, with 0x80 set while more follow: 300 becomes 0xac 0x02.
	// Zero still yields one byte.
	do {
		uint8 byte = value & 0x7f;
		value >>= 7;
		AppendByte(byte | (value != 0 ? 0x80 : 0));
	} while (value != 0);
}


AttributeTree&
AttributeTree::Tag(uint8 id, uint8 type, uint8 encoding, bool children)
{
	uint64 tag = (uint64)id | (uint64)type << 7
		| (uint64)(children ? 1 : 0) << 10 | (uint64)encoding << 11;
	// The added one keeps 0 free for End(). Id 5, type 2, encoding 1 with children is 5 + 256 +
	// 1024 + 2048 = 3333, stored as 3334. An id above 127 would run into the type bits.
	fBytes.AppendLEB128(tag + 1);
	return *this;
}


AttributeTree&
AttributeTree::UInt(uint8 id, uint64 value, bool children, uint8 encoding)
{
	Tag(id, B_KPKG_ATTRIBUTE_TYPE_UINT, encoding, children);
	// The encoding is the exponent of the width: 0 writes one byte, 3 writes eight.
	fBytes.AppendBigEndian(value, (size_t)1 << encoding);
	return *this;
}


AttributeTree&
AttributeTree::String(uint8 id, const char* string, bool children)
{
	Tag(id, B_KPKG_ATTRIBUTE_TYPE_STRING,
		B_KPKG_ATTRIBUTE_ENCODING_STRING_INLINE, children);
	fBytes.Append(string, strlen(string) + 1);
	return *this;
}


// The index should come from AddString() on the same section; it is not checked here.
AttributeTree&
AttributeTree::StringReference(uint8 id, uint64 index, bool children)
{
	Tag(id, B_KPKG_ATTRIBUTE_TYPE_STRING,
		B_KPKG_ATTRIBUTE_ENCODING_STRING_TABLE, children);
	fBytes.AppendLEB128(index);
	return *this;
}


AttributeTree&
AttributeTree::HeapData(uint8 id, uint64 size, uint64 offset, bool children)
{
	Tag(id, B_KPKG_ATTRIBUTE_TYPE_RAW, B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP,
		children);
	fBytes.AppendLEB128(size);
	fBytes.AppendLEB128(offset);
	return *this;
}


AttributeTree&
AttributeTree::InlineData(uint8 id, const void* data, size_t size,
	bool children)
{
	Tag(id, B_KPKG_ATTRIBUTE_TYPE_RAW, B_KPKG_ATTRIBUTE_ENCODING_RAW_INLINE,
		children);
	fBytes.AppendLEB128(size);
	fBytes.Append(data, size);
	return *this;
}


AttributeTree&
AttributeTree::End()
{
	// Needed once for each attribute written with children, and once more for the top level.
	fBytes.AppendByte(0);
	return *this;
}


uint64
PackageSection::AddString(const char* string)
{
	// Equal strings are not merged; each call takes the next index, starting at 0.
	strings.Append(string, strlen(string) + 1);
	return stringsCount++;
}


PackageWriter::PackageWriter()
{
	memset(&fHeader, 0, sizeof(fHeader));
}


uint64
PackageWriter::AddFileData(const void* data, size_t size)
{
	// Also the heap offset, since Write() puts the file data at the very start of the heap.
	uint64 offset = fFileData.Size();
	fFileData.Append(data, size);
	return offset;
}


void
PackageWriter::_AppendSection(PackageSection& section)
{
	fFile.Append(section.strings.Data(), section.strings.Size());
	// the empty string that ends the table
	if (section.stringsCount > 0)
		fFile.AppendByte(0);
	fFile.Append(section.tree.Bytes().Data(), section.tree.Bytes().Size());
}


void
PackageWriter::Write()
{
	fFile.Clear();
	// Only reserves the space; Patch() overwrites it once the sizes are known.
	fFile.Append(&fHeader, sizeof(fHeader));
	fFile.Append(fFileData.Data(), fFileData.Size());
	size_t tocStart = fFile.Size();
	_AppendSection(fTOC);
	size_t attributesStart = fFile.Size();
	_AppendSection(fAttributes);

	fHeader.magic = B_KPKG_MAGIC;
	fHeader.header_size = sizeof(kpkg_header);
	fHeader.version = B_KPKG_VERSION;
	fHeader.total_size = fFile.Size();
	fHeader.minor_version = B_KPKG_MINOR_VERSION;
	fHeader.heap_compression = B_KPKG_COMPRESSION_NONE;
	fHeader.heap_chunk_size = 65536;
	// The heap is everything behind the header. With an 80-byte header, 5 bytes of data, a 20-byte
	// TOC and 10 bytes of attributes, the total is 115 and the heap 35.
	fHeader.heap_size_compressed = fFile.Size() - sizeof(kpkg_header);
	fHeader.heap_size_uncompressed = fHeader.heap_size_compressed;
	fHeader.attributes_length = fFile.Size() - attributesStart;
	// Counts the closing empty string that _AppendSection() adds to a table with strings.
	fHeader.attributes_strings_length = fAttributes.strings.Size()
		+ (fAttributes.stringsCount > 0 ? 1 : 0);
	fHeader.attributes_strings_count = fAttributes.stringsCount;
	fHeader.toc_length = attributesStart - tocStart;
	fHeader.toc_strings_length = fTOC.strings.Size()
		+ (fTOC.stringsCount > 0 ? 1 : 0);
	fHeader.toc_strings_count = fTOC.stringsCount;
	Patch();
}


// Overwrites the start of fFile in place, so Write() must have run before. The order and widths
// here are the file's layout and add up to 80 bytes. Another Write() recomputes the fields it sets
// and loses changes made to them.
void
PackageWriter::Patch()
{
	ByteBuffer header;
	header.AppendBigEndian(fHeader.magic, 4);
	header.AppendBigEndian(fHeader.header_size, 2);
	header.AppendBigEndian(fHeader.version, 2);
	header.AppendBigEndian(fHeader.total_size, 8);
	header.AppendBigEndian(fHeader.minor_version, 2);
	header.AppendBigEndian(fHeader.heap_compression, 2);
	header.AppendBigEndian(fHeader.heap_chunk_size, 4);
	header.AppendBigEndian(fHeader.heap_size_compressed, 8);
	header.AppendBigEndian(fHeader.heap_size_uncompressed, 8);
	header.AppendBigEndian(fHeader.attributes_length, 4);
	header.AppendBigEndian(fHeader.attributes_strings_length, 4);
	header.AppendBigEndian(fHeader.attributes_strings_count, 4);
	header.AppendBigEndian(0, 4);
	header.AppendBigEndian(fHeader.toc_length, 8);
	header.AppendBigEndian(fHeader.toc_strings_length, 8);
	header.AppendBigEndian(fHeader.toc_strings_count, 8);
	memcpy(fFile.Data(), header.Data(), header.Size());
}
