#ifndef KELVO_PACKAGE_KPKG_BUFFER_DATA_READER_H
#define KELVO_PACKAGE_KPKG_BUFFER_DATA_READER_H

// A data reader over bytes in memory (not owned). A range beyond them gives
// STATUS_ERROR.

#include <package/kpkg/BufferedDataReader.h>

namespace BPackageKit {
namespace BKPKG {

class BBufferDataReader : public BAbstractBufferedDataReader {
public:
	BBufferDataReader(const void* data, size_t size);

	virtual status_code ReadData(off_t offset, void* buffer, size_t size);
	virtual status_code ReadDataToOutput(off_t offset, size_t size,
		BDataIO* output);

protected:
	void SetTo(const void* data, size_t size);

private:
	// Where the range starts, or a failure.
	status_code _Locate(off_t offset, size_t size, const uint8** _start) const;

	const uint8* fData;
	size_t fSize;
};

}	// namespace BKPKG
}	// namespace BPackageKit

#endif
