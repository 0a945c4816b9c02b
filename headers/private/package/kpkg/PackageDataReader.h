#ifndef KELVO_PACKAGE_KPKG_PACKAGE_DATA_READER_H
#define KELVO_PACKAGE_KPKG_PACKAGE_DATA_READER_H

// Readers of the data a BPackageData refers to, offsets relative to the
// data's start.

#include <package/kpkg/BufferedDataReader.h>
#include <package/kpkg/PackageData.h>

namespace BPackageKit {
namespace BKPKG {

class BPackageDataReaderFactory {
public:
	// An inline reader for inline data, else a reader of the data's range
	// of heapReader (which must outlive it). The caller owns the reader.
	status_code CreatePackageDataReader(BAbstractBufferedDataReader* heapReader,
		const BPackageData& data, BAbstractBufferedDataReader*& _reader);
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
