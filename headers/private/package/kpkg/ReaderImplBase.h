#ifndef KELVO_PACKAGE_KPKG_READER_IMPL_BASE_H
#define KELVO_PACKAGE_KPKG_READER_IMPL_BASE_H

// What reading a package file takes apart from the meaning of its
// attributes: the header checks, the heap reader, the sections with their
// string tables, and the attribute trees.

#include <package/kpkg/AttributeHandler.h>
#include <package/kpkg/PackageFileHeapReader.h>
#include <package/kpkg/kpkg.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

struct PackageFileSection {
	uint32 uncompressedLength;
	uint8* data;
	// within the uncompressed heap
	uint64 offset;
	uint64 currentOffset;
	uint64 stringsLength;
	uint64 stringsCount;
	const char** strings;
	const char* name;

	PackageFileSection(const char* name);
	~PackageFileSection();
};


class ReaderImplBase {
public:
	PackageFileHeapReader* RawHeapReader() const { return fRawHeapReader; }
	BAbstractBufferedDataReader* HeapReader() const { return fHeapReader; }
	BPositionIO* File() const { return fFile; }
	BErrorOutput* ErrorOutput() const { return fErrorOutput; }

protected:
	ReaderImplBase(const char* fileType, BErrorOutput* errorOutput);
	virtual ~ReaderImplBase();

	// Checks the header and sets up the heap reader; the header is
	// returned in host byte order.
	status_code Init(BPositionIO* file, bool keepFile, kpkg_header& _header,
		uint32 flags);

	status_code InitSection(PackageFileSection& section, uint64 endOffset,
		uint64 length, uint64 maxSaneLength, uint64 stringsLength,
		uint64 stringsCount);
	// Loads the section and its string table; makes it the current one.
	status_code PrepareSection(PackageFileSection& section);
	void SetCurrentSection(PackageFileSection* section)
		{ fCurrentSection = section; }

	status_code ParseAttributeTree(AttributeHandlerContext* context,
		AttributeHandler* rootHandler);

	status_code ReadAttributeValue(uint8 type, uint8 encoding,
		BPackageAttributeValue& _value);
	status_code ReadUnsignedLEB128(uint64& _value);
	// size bytes at the current section's parse position
	status_code ReadSectionBuffer(void* buffer, size_t size);
	// size bytes at the parse position, left in the section
	status_code GetInlineData(size_t size, const void** _data);

	PackageFileSection fPackageAttributesSection;
	const char* fFileType;
	BErrorOutput* fErrorOutput;
	BPositionIO* fFile;
	bool fOwnsFile;
	uint16 fMinorFormatVersion;
	uint16 fCurrentMinorFormatVersion;
	PackageFileHeapReader* fRawHeapReader;
	BAbstractBufferedDataReader* fHeapReader;
	PackageFileSection* fCurrentSection;
	AttributeHandlerList fAttributeHandlerStack;

private:
	status_code _CheckHeader(const kpkg_header& header, off_t fileSize,
		uint32 flags);
	status_code _InitHeapReader(uint16 compression, off_t offset,
		uint64 compressedSize, uint64 uncompressedSize);
	status_code _ParseStrings(PackageFileSection& section);
	status_code _ReadAttribute(uint8& _id, BPackageAttributeValue& _value,
		bool* _hasChildren, uint64* _tag);
	status_code _ReadString(const char*& _string);
	status_code _ReadInteger(uint8 encoding, uint8 type, uint64& _value);
	status_code _ReadRawData(uint8 encoding, BPackageAttributeValue& _value);
	bool _IsInCurrentSection(size_t size) const;
	status_code _ParseAttributes(AttributeHandlerContext* context);
	void _PushAttributeHandler(AttributeHandler* handler);
	AttributeHandler* _PopAttributeHandler();
	AttributeHandler* _CurrentAttributeHandler() const
		{ return fAttributeHandlerStack.Head(); }
};

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
