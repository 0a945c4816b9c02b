#ifndef KELVO_PACKAGE_KPKG_PACKAGE_READER_IMPL_H
#define KELVO_PACKAGE_KPKG_PACKAGE_READER_IMPL_H

// The package file reader: checks the file, loads the TOC and the package
// attributes out of the heap and reports the tree's entries and the
// package's attributes to a content handler. File data is not read here:
// entries carry BPackageData references, which RawHeapReader() (or a clone
// of it, which may outlive the reader) resolves.

#include <package/kpkg/ReaderImplBase.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

class PackageReaderImpl : public ReaderImplBase {
public:
	PackageReaderImpl(BErrorOutput* errorOutput);
	virtual ~PackageReaderImpl();

	// Wraps the descriptor in a BFdIO that closes it when keepFD is given.
	status_code Init(int fd, bool keepFD, uint32 flags = 0);
	// With keepFile the reader owns the file and deletes it. The header is
	// copied out on success when one is given.
	status_code Init(BPositionIO* file, bool keepFile, uint32 flags,
		kpkg_header* _header);

	status_code ParseContent(BPackageContentHandler* contentHandler);

	uint64 HeapSize() const { return fHeapSize; }

private:
	uint64 fHeapSize;
	PackageFileSection fTOCSection;
};

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit

#endif
