/*
 * Implements ReadData() through ReadDataToOutput(), with the caller's buffer wrapped in a
 * BMemoryIO that holds no more than size bytes.
 */
#include <package/kpkg/BufferedDataReader.h>

#include <support/MemoryIO.h>

namespace BPackageKit {
namespace BKPKG {


BAbstractBufferedDataReader::~BAbstractBufferedDataReader()
{
}


status_code
BAbstractBufferedDataReader::ReadData(off_t offset, void* buffer, size_t size)
{
	BMemoryIO output(buffer, size);
	return ReadDataToOutput(offset, size, &output);
}

}	// namespace BKPKG
}	// namespace BPackageKit
