#ifndef KELVO_TEST_PACKAGE_WRITER_H
#define KELVO_TEST_PACKAGE_WRITER_H

// Package files for the reader's tests, written byte by byte as the format
// lays them out, with an uncompressed heap: file data first, then the TOC
// and the package attributes sections, each a string table followed by an
// attribute tree. Every header field can be changed before the file is
// written out, and any byte afterwards.
//
//	PackageWriter writer;
//	AttributeTree& toc = writer.TOC();
//	toc.String(kEntry, "file", true);	// an entry with children
//	toc.UInt(kFileType, 0);
//	toc.HeapData(kData, 5, writer.AddFileData("hello", 5));
//	toc.End();	// the entry's list
//	toc.End();	// the top level
//	writer.Attributes().String(kName, "demo").End();
//	writer.Write();		// Data(), Size(), Header()

#include <package/kpkg/kpkg.h>

using namespace BPackageKit::BKPKG;

// A growable byte string on the heap.
class ByteBuffer {
public:
	ByteBuffer();
	~ByteBuffer();

	void Append(const void* data, size_t size);
	void AppendByte(uint8 byte) { Append(&byte, 1); }
	void AppendBigEndian(uint64 value, size_t size);
	void AppendLEB128(uint64 value);
	void Clear() { fSize = 0; }

	uint8* Data() const { return fData; }
	size_t Size() const { return fSize; }

private:
	ByteBuffer(const ByteBuffer&);
	ByteBuffer& operator=(const ByteBuffer&);

	uint8* fData;
	size_t fSize;
	size_t fCapacity;
};


// An attribute tree; the lists are ended with End().
class AttributeTree {
public:
	AttributeTree& Tag(uint8 id, uint8 type, uint8 encoding, bool children);
	AttributeTree& UInt(uint8 id, uint64 value, bool children = false,
		uint8 encoding = B_KPKG_ATTRIBUTE_ENCODING_INT_64_BIT);
	AttributeTree& String(uint8 id, const char* string,
		bool children = false);
	AttributeTree& StringReference(uint8 id, uint64 index,
		bool children = false);
	AttributeTree& HeapData(uint8 id, uint64 size, uint64 offset,
		bool children = false);
	AttributeTree& InlineData(uint8 id, const void* data, size_t size,
		bool children = false);
	AttributeTree& End();

	ByteBuffer& Bytes() { return fBytes; }

private:
	ByteBuffer fBytes;
};


struct PackageSection {
	ByteBuffer strings;
	uint64 stringsCount;
	AttributeTree tree;

	PackageSection() : stringsCount(0) {}
	// Adds a string to the table; its index is returned.
	uint64 AddString(const char* string);
};


class PackageWriter {
public:
	PackageWriter();

	AttributeTree& TOC() { return fTOC.tree; }
	AttributeTree& Attributes() { return fAttributes.tree; }
	PackageSection& TOCSection() { return fTOC; }
	PackageSection& AttributesSection() { return fAttributes; }

	// Data in front of the sections; its heap offset is returned.
	uint64 AddFileData(const void* data, size_t size);

	// Lays the file out and fills in the header (host byte order); the
	// header may then be changed and the file written again with Patch().
	void Write();
	kpkg_header& Header() { return fHeader; }
	void Patch();

	uint8* Data() const { return fFile.Data(); }
	size_t Size() const { return fFile.Size(); }

private:
	void _AppendSection(PackageSection& section);

	PackageSection fTOC;
	PackageSection fAttributes;
	ByteBuffer fFileData;
	ByteBuffer fFile;
	kpkg_header fHeader;
};

#endif
