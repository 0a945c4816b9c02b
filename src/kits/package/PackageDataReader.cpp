// Readers of one entry's data: its inline bytes, or its range of the heap.

#include <package/kpkg/PackageDataReader.h>

#include <new>

#include <package/kpkg/BufferDataReader.h>

namespace BPackageKit {
namespace BKPKG {

namespace {

// Holds its own copy of the BPackageData, so the inline bytes given to the base belong to the
// reader itself.
class PackageDataInlineReader : public BBufferDataReader {
public:
	PackageDataInlineReader(const BPackageData& data)
		:
		BBufferDataReader(NULL, 0),
		fData(data)
	{
		// The base is constructed before fData, so it starts with no buffer and gets the copy's
		// address only here.
		SetTo(fData.InlineData(), fData.Size());
	}

private:
	BPackageData fData;
};


// Maps offsets within one entry's data to offsets in the heap. The heap reader is borrowed and has
// to outlive this object.
class PackageDataHeapReader : public BAbstractBufferedDataReader {
public:
	PackageDataHeapReader(BAbstractBufferedDataReader* heapReader,
		const BPackageData& data)
		:
		fHeapReader(heapReader),
		fOffset(data.Offset()),
		fSize(data.Size())
	{
	}

	// The base's ReadData wraps the buffer in a memory stream and comes
	// here.
	virtual status_code ReadDataToOutput(off_t offset, size_t size,
		BDataIO* output)
	{
		if (size == 0)
			return STATUS_OK;
		if (!_IsInRange(offset, size))
			return STATUS_INVALID_ARGUMENT;
		return fHeapReader->ReadDataToOutput(fOffset + offset, size, output);
	}

private:
	bool _IsInRange(off_t offset, size_t size) const
	{
		// Comparing size with what is left avoids a sum that could wrap: with fSize 100 and offset
		// 90, a size of 20 fails against 10.
		return offset >= 0 && (uint64)offset <= fSize
			&& size <= fSize - (uint64)offset;
	}

	BAbstractBufferedDataReader* fHeapReader;
	uint64 fOffset;
	uint64 fSize;
};

}	// namespace


status_code
BPackageDataReaderFactory::CreatePackageDataReader(
	BAbstractBufferedDataReader* heapReader, const BPackageData& data,
	BAbstractBufferedDataReader*& _reader)
{
	BAbstractBufferedDataReader* reader;
	if (data.IsEncodedInline())
		reader = new(std::nothrow) PackageDataInlineReader(data);
	else
		reader = new(std::nothrow) PackageDataHeapReader(heapReader, data);
	if (reader == NULL)
		return STATUS_NO_MEMORY;

	// Set on success only; the caller then owns the reader.
	_reader = reader;
	return STATUS_OK;
}

}	// namespace BKPKG
}	// namespace BPackageKit
