#ifndef KELVO_EFI_EXTENT_CACHE_H
#define KELVO_EFI_EXTENT_CACHE_H

// The recently read parts of one disk, in aligned extents of 64 KiB. Each
// firmware read costs far more than the bytes it brings (a command to the
// controller, its completion), and the loader's small reads cluster: the
// partition modules and file-system probes each read the first blocks of
// every partition, and a volume's metadata and a package's header and
// table of contents lie close together. One read of the extent around a
// small request serves the ones nearby as well.

#include <system/defs.h>

// Whole blocks of the disk: false when the firmware fails to read them.
class ExtentSource {
public:
	virtual ~ExtentSource() {}

	virtual bool ReadExtent(uint64 offset, size_t size, void* buffer) = 0;
};

class ExtentCache {
public:
	static const size_t kExtentSize = 64 * 1024;
	static const int32 kExtentCount = 8;
	// larger requests go to the firmware as they are
	static const size_t kMaxCachedRead = 16 * 1024;

	ExtentCache();
	~ExtentCache();

	// Copies size bytes at offset of a disk of diskSize bytes (the range
	// lies on it) into buffer, from the extents that hold them, reading the
	// missing ones whole. False when an extent cannot be read or its memory
	// cannot be had: the caller then reads the bytes itself, so a bad block
	// near the request, or no memory, fails no read that works without it.
	bool Read(ExtentSource& source, uint64 diskSize, uint64 offset,
		void* buffer, size_t size);

	// Drops every extent: the disk is to be read afresh.
	void Forget();
	// The same when the firmware's name of the medium is not the one the
	// extents were read from: another medium is in the drive.
	void ForgetOnChange(uint32 mediaId);

private:
	struct Extent {
		uint64 number;
		size_t size;
		uint64 lastUse;		// 0: holds nothing
	};

	const uint8* _Extent(ExtentSource& source, uint64 diskSize,
		uint64 number);
	bool _Allocate();

	uint8* fAllocation;
	uint8* fBuffers;
	Extent fExtents[kExtentCount];
	uint64 fUseCounter;
	uint32 fMediaId;
};

#endif
