#ifndef KELVO_PACKAGE_KPKG_BUFFERED_DATA_READER_H
#define KELVO_PACKAGE_KPKG_BUFFERED_DATA_READER_H

// Random access to a range of bytes, into a buffer or onto an output
// stream.

#include <support/DataIO.h>

namespace BPackageKit {
namespace BKPKG {

class BAbstractBufferedDataReader {
public:
	virtual ~BAbstractBufferedDataReader();

	// Through ReadDataToOutput() into a memory stream over the buffer.
	virtual status_code ReadData(off_t offset, void* buffer, size_t size);
	virtual status_code ReadDataToOutput(off_t offset, size_t size,
		BDataIO* output) = 0;
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
