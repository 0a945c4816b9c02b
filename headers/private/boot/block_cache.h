#ifndef KELVO_BOOT_BLOCK_CACHE_H
#define KELVO_BOOT_BLOCK_CACHE_H

// The blocks of one volume that were used last, kept in memory so that the
// file systems' metadata (block maps, FAT sectors, tree nodes, inodes) is
// not read from the device again. Blocks are reached through CachedBlock
// handles (cached_block.h); a block a handle holds stays in memory until
// the handle lets go of it. Writes go through to the device at once, so
// the device always holds what the cache holds.

#include <system/defs.h>
#include <util/DoublyLinkedList.h>

namespace boot {

class CachedBlock;

// The memory a volume's cache may keep, chosen by measurement (see
// docs/ARCHITECTURE.md, "Block cache"). Random name lookups on BFS with 1 KiB
// blocks read the device per lookup, at 16/32/64/128/256 KiB: 0.87/0.70/
// 0.39/0/0 times in a directory of 100 entries, 2.20/1.97/1.87/1.72/1.47 in
// one of 10,000 and 2.88/2.78/2.59/2.30/2.03 in one of 100,000, where the
// leaf and the inode (2 reads) are the least any cache size gives. 128 KiB
// keeps a small directory with all its inodes and the upper levels of a
// large tree; a FAT chain walk reads each FAT sector once at any size.
static const uint32 kBlockCacheBytes = 128 * 1024;
// Volumes of large blocks keep at least this many, enough for every block
// that the file systems hold at once.
static const int32 kMinBlockCacheBlocks = 8;
// The most one device read of a load with read-ahead takes, the block asked
// for included: below the heap's large allocations, which its buffer would
// otherwise be, and within the requests the EFI disks serve from the
// extents they keep.
static const uint32 kBlockReadAheadBytes = 8 * 1024;

class BlockCache {
public:
	// Not usable before SetTo.
	BlockCache();
	// Frees every block; no handle may still hold one.
	~BlockCache();

	// Blocks are 1 << blockShift bytes of the device descriptor; block
	// numbers from blockCount on are refused, and with a negative
	// blockCount only the device's end bounds them. At most capacity blocks
	// are kept; more are in memory only while handles hold them all.
	void SetTo(int device, uint32 blockShift, int64 blockCount,
		int32 capacity);
	// The capacity that fits kBlockCacheBytes.
	static int32 DefaultCapacity(uint32 blockShift);

	int Device() const { return fDevice; }
	uint32 BlockShift() const { return fBlockShift; }
	uint32 BlockSize() const { return (uint32)1 << fBlockShift; }
	int32 Capacity() const { return fCapacity; }
	// Blocks in memory, held or not.
	int32 CountBlocks() const { return fCount; }

	// Writes count whole blocks from block on straight to the device, and
	// brings the kept copies of those blocks up to date; a failed write
	// forgets them instead, since what the device holds is unknown.
	// STATUS_BAD_DATA for blocks outside the device, the failed write's
	// status, STATUS_ERROR for a short write.
	status_code WriteBlocks(int64 block, const void* data, int64 count);

private:
	friend class CachedBlock;

	struct Entry : DoublyLinkedListLinkImpl<Entry> {
		int64 block;
		int32 holders;
		uint8* Data() { return (uint8*)(this + 1); }
	};
	// most recently used first; forgotten entries go to the end
	typedef DoublyLinkedList<Entry> EntryList;

	BlockCache(const BlockCache&);
	BlockCache& operator=(const BlockCache&);

	// A held entry with the block's bytes, or null with the reason; a block
	// that must be read takes up to ahead blocks after it along.
	Entry* _Acquire(int64 block, int64 ahead, status_code& status);
	Entry* _Read(int64 block, status_code& status);
	int64 _ReadAheadCount(int64 block, int64 ahead) const;
	Entry* _ReadRun(int64 block, int64 count);
	Entry* _Keep(int64 block, const uint8* data);
	void _Touch(Entry* entry);
	void _Release(Entry* entry);
	status_code _WriteBack(Entry* entry);
	status_code _WriteToDevice(int64 block, const void* data, size_t size);
	Entry* _Find(int64 block) const;
	Entry* _FreeEntry();
	void _Forget(Entry* entry);
	void _Trim();
	bool _IsValidRange(int64 block, int64 count) const;

	int fDevice;
	uint32 fBlockShift;
	int64 fBlockCount;
	int32 fCapacity;
	int32 fCount;
	EntryList fEntries;
};

}	// namespace boot

#endif
