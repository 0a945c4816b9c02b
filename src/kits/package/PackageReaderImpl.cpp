// The package file reader: opening checks and the parse of both sections.

#include <package/kpkg/PackageReaderImpl.h>

#include <new>
#include <string.h>
#include <unistd.h>

#include <support/FdIO.h>

#include "EntryAttributeHandlers.h"

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

// Upper limits of 1 MiB and 64 MiB for the two sections. PrepareSection() allocates a section's
// whole length, so these bound the memory a header can ask for.
static const uint64 kMaxPackageAttributesSize = 1 << 20;
static const uint64 kMaxTOCSize = 64 << 20;


PackageReaderImpl::PackageReaderImpl(BErrorOutput* errorOutput)
	:
	ReaderImplBase("package", errorOutput),
	fHeapSize(0),
	fTOCSection("TOC")
{
}


PackageReaderImpl::~PackageReaderImpl()
{
}


status_code
PackageReaderImpl::Init(int fd, bool keepFD, uint32 flags)
{
	BFdIO* file = new(std::nothrow) BFdIO(fd, keepFD);
	if (file == NULL) {
		// With keepFD the descriptor is the reader's even on failure, and there is no BFdIO to
		// close it here.
		if (keepFD && fd >= 0)
			close(fd);
		return STATUS_NO_MEMORY;
	}
	return Init(file, true, flags, NULL);
}


status_code
PackageReaderImpl::Init(BPositionIO* file, bool keepFile, uint32 flags,
	kpkg_header* _header)
{
	kpkg_header header;
	status_code status = ReaderImplBase::Init(file, keepFile, header, flags);
	if (status != STATUS_OK)
		return status;

	fHeapSize = header.heap_size_uncompressed;

	// Sections are laid out backwards from the end of the heap, so the attributes section has to
	// be set up before the TOC. With a heap of 1000 bytes, 100 bytes of attributes and 200 of TOC,
	// they start at 900 and 700.
	status = InitSection(fPackageAttributesSection, fHeapSize,
		header.attributes_length, kMaxPackageAttributesSize,
		header.attributes_strings_length, header.attributes_strings_count);
	if (status != STATUS_OK)
		return status;

	status = InitSection(fTOCSection, fPackageAttributesSection.offset,
		header.toc_length, kMaxTOCSize, header.toc_strings_length,
		header.toc_strings_count);
	if (status != STATUS_OK)
		return status;

	if (_header != NULL)
		memcpy(_header, &header, sizeof(header));
	return STATUS_OK;
}


status_code
PackageReaderImpl::ParseContent(BPackageContentHandler* contentHandler)
{
	// Both sections are loaded and their strings checked before the content handler hears of
	// anything. The attributes section comes second so that it is the current one for the first
	// parse.
	status_code status = PrepareSection(fTOCSection);
	if (status != STATUS_OK)
		return status;
	status = PrepareSection(fPackageAttributesSection);
	if (status != STATUS_OK)
		return status;

	bool ignoreUnknownAttributes
		= fMinorFormatVersion > fCurrentMinorFormatVersion;
	AttributeHandlerContext context(fErrorOutput, contentHandler,
		B_KPKG_SECTION_PACKAGE_ATTRIBUTES, ignoreUnknownAttributes);
	RootAttributeHandler rootHandler;
	status = ParseAttributeTree(&context, &rootHandler);
	if (status != STATUS_OK)
		return status;

	context.section = B_KPKG_SECTION_PACKAGE_TOC;
	// The TOC's attributes start right behind its strings.
	fTOCSection.currentOffset = fTOCSection.stringsLength;
	SetCurrentSection(&fTOCSection);
	return ParseAttributeTree(&context, &rootHandler);
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
