// Laying out a volume: the superblock in block 0, then every inode (a
// directory's entries together, directory by directory), then the data
// streams in the same order.

#include "volume_plan.h"

#include <algorithm>
#include <cstring>

#include "bplus_tree.h"
#include "inode.h"

// Groups of block_size * 8 blocks, as many as one block of an allocation
// bitmap would describe; at 8 KiB blocks that is 65536, the most a 16-bit
// run start can address.
static const uint32_t kAGShiftOverBlockShift = 3;
// a volume of default size has an eighth more blocks than its tree needs,
// and at least this many free ones
static const int64_t kDefaultFreeBlocks = 16;
static const char kUnreachableName[]
	= "not a name a path can reach (empty, \".\", \"..\" or holding \"/\")";


// Returns the base-2 logarithm of a supported block size, 11 for 2048, or -1 for any other value,
// which _CheckOptions uses as its test.
static int
block_shift_of(uint32_t blockSize)
{
	static const uint32_t kBlockSizes[] = {1024, 2048, 4096, 8192};
	for (uint32_t size : kBlockSizes) {
		if (size == blockSize)
			return __builtin_ctz(size);
	}
	return -1;
}


// A name the loader can list and open by path: the rule its file systems
// apply to the names they find on disk.
static bool
is_reachable_name(const std::string& name)
{
	return !name.empty() && name != "." && name != ".."
		&& name.find('/') == std::string::npos;
}


int64_t
VolumePlan::VolumeBytes() const
{
	return fSuperBlock.num_blocks * int64_t(fSuperBlock.block_size);
}


// Works in passes: check everything, give every inode its block, plan the streams, then fix the
// volume's size from the blocks used. Each pass needs the results of the one before.
bool
VolumePlan::Plan(const SourceEntry& root, const VolumeOptions& options,
	Error& error)
{
	fInodes.clear();
	fEntries.clear();
	// Fields not set below stay zero, as do the bytes after the volume name.
	memset(&fSuperBlock, 0, sizeof(fSuperBlock));
	if (!_CheckOptions(options, error) || !_CheckNames(root, error))
		return false;

	fSuperBlock.magic1 = BFS::kSuperBlockMagic1;
	fSuperBlock.fs_byte_order = BFS::kLittleEndianMarker;
	fSuperBlock.block_size = options.fBlockSize;
	fSuperBlock.block_shift = block_shift_of(options.fBlockSize);
	fSuperBlock.inode_size = int32_t(options.fBlockSize);
	fSuperBlock.magic2 = BFS::kSuperBlockMagic2;
	// With blocks of 2048 bytes the shift is 11 + 3 = 14, which gives 16384 blocks per group, or
	// 2048 * 8.
	fSuperBlock.ag_shift = fSuperBlock.block_shift + kAGShiftOverBlockShift;
	fSuperBlock.blocks_per_ag = 1 << fSuperBlock.ag_shift;
	fSuperBlock.magic3 = BFS::kSuperBlockMagic3;
	// _CheckOptions has made sure that the name is shorter than kVolumeNameSize.
	memcpy(fSuperBlock.name, options.fName.data(), options.fName.size());

	// block 0 holds the boot block and the superblock
	fAllocator = BlockAllocator(fSuperBlock.ag_shift, 1);
	fFragment = options.fFragment;
	size_t rootIndex = _AddInode(root, options.fName, NULL);
	_AddChildren(rootIndex);
	fSuperBlock.root_dir = fInodes[rootIndex].fInode.inode_num;

	// A directory's tree stores the block numbers of its entries' inodes, so all inodes must be
	// allocated before any contents are planned. From here on fInodes no longer grows, which keeps
	// the references into it valid.
	for (size_t i = 0; i < fInodes.size(); i++) {
		if (!_PlanContents(i, error))
			return false;
	}
	return _SizeVolume(root, options.fSize, error);
}


bool
VolumePlan::_CheckOptions(const VolumeOptions& options, Error& error)
{
	if (block_shift_of(options.fBlockSize) < 0) {
		return error.Set("--block-size " + std::to_string(options.fBlockSize),
			"must be 1024, 2048, 4096 or 8192");
	}
	// A name of exactly kVolumeNameSize bytes is refused too, since it would leave no room for a
	// terminating NUL.
	if (options.fName.size() >= BFS::kVolumeNameSize) {
		return error.Set("volume name \"" + options.fName + "\"",
			"longer than " + std::to_string(BFS::kVolumeNameSize - 1)
				+ " bytes");
	}
	if (options.fName.find('\0') != std::string::npos)
		return error.Set("volume name", "holds a NUL byte");
	// the loader lists volumes by name at the root of its tree
	if (!is_reachable_name(options.fName)) {
		return error.Set("volume name \"" + options.fName + "\"",
			kUnreachableName);
	}
	if (options.fSize < 0)
		return error.Set("--size", "must not be negative");
	return true;
}


// Checks the entries below `directory` recursively, but not the name of `directory` itself: the
// top one is stored under the volume name, which _CheckOptions checks.
bool
VolumePlan::_CheckNames(const SourceEntry& directory, Error& error)
{
	for (const SourceEntry& child : directory.fChildren) {
		if (child.fName.size() > BFS::kMaxNameLength) {
			return error.Set(child.fPath, "name of "
				+ std::to_string(child.fName.size()) + " bytes is longer than "
				+ std::to_string(BFS::kMaxNameLength) + " bytes");
		}
		if (!is_reachable_name(child.fName))
			return error.Set(child.fPath, kUnreachableName);
		if (child.fKind == SourceEntry::kDirectory && !_CheckNames(child, error))
			return false;
	}
	return true;
}


// Allocates the inode block; the root directory is its own parent.
size_t
VolumePlan::_AddInode(const SourceEntry& source, const std::string& name,
	const BFS::block_run* parent)
{
	// Indexed by the source's kind, so the order must match that enumeration.
	static const int32_t kTypeOfKind[] = {BFS::kModeDirectory,
		BFS::kModeRegularFile, BFS::kModeSymlink};
	BFS::block_run self = fAllocator.Allocate(1);
	PlannedInode inode;
	inode.fSource = &source;
	inode.fName = name;
	inode.fInode = inode_make(self, parent != NULL ? *parent : self,
		kTypeOfKind[source.fKind]
			| int32_t(source.fPermissions & BFS::kModePermissionMask),
		fSuperBlock.inode_size);
	fInodes.push_back(inode);
	// Keeps fEntries parallel to fInodes, so that one index serves both; it stays empty for
	// anything but a directory.
	fEntries.emplace_back();
	return fInodes.size() - 1;
}


void
VolumePlan::_AddChildren(size_t directory)
{
	const SourceEntry& source = *fInodes[directory].fSource;
	// A copy, because _AddInode appends to fInodes and may move its elements.
	BFS::block_run self = fInodes[directory].fInode.inode_num;
	std::vector<size_t> entries;
	// All entries get their inodes before any subdirectory is entered, which keeps a directory's
	// inodes together. A root holding directory a and file b, with c inside a, gives the order
	// root, a, b, c.
	for (const SourceEntry& child : source.fChildren)
		entries.push_back(_AddInode(child, child.fName, &self));
	for (size_t entry : entries) {
		if (fInodes[entry].fSource->fKind == SourceEntry::kDirectory)
			_AddChildren(entry);
	}
	fEntries[directory] = entries;
}


// Allocates the blocks for `size` bytes of contents and copies the resulting block map into the
// inode. Setting fHasStream makes write_inode write contents after the inode block.
bool
VolumePlan::_PlanStream(PlannedInode& inode, int64_t size, Error& error)
{
	inode.fHasStream = true;
	if (!stream_layout_plan(fAllocator, fSuperBlock.block_size, size,
			fFragment, inode.fSource->fPath, inode.fStream, error))
		return false;
	inode.fInode.data = inode.fStream.fStream;
	return true;
}


bool
VolumePlan::_PlanContents(size_t index, Error& error)
{
	PlannedInode& inode = fInodes[index];
	const SourceEntry& source = *inode.fSource;
	switch (source.fKind) {
		case SourceEntry::kFile:
			return _PlanStream(inode, source.fSize, error);
		case SourceEntry::kSymlink:
			// A link text that fits is kept in the inode itself. fHasStream stays false, so no
			// blocks are allocated for it and the writer stops after the inode block.
			if (source.fLinkTarget.size() <= inode_short_symlink_capacity()) {
				inode_set_short_symlink(inode.fInode, source.fLinkTarget);
				return true;
			}
			inode.fInode.flags |= BFS::kInodeLongSymlink;
			return _PlanStream(inode, source.fSize, error);
		case SourceEntry::kDirectory:
			break;
	}

	auto block = [this](const BFS::block_run& run) {
		return fAllocator.BlockNumber(run);
	};
	std::vector<TreeEntry> entries;
	// In the root directory both entries name the same block, as _AddInode made the root its own
	// parent.
	entries.push_back({".", block(inode.fInode.inode_num)});
	entries.push_back({"..", block(inode.fInode.parent)});
	for (size_t entry : fEntries[index])
		entries.push_back({fInodes[entry].fName,
			block(fInodes[entry].fInode.inode_num)});
	// The children alone may already be in order, but "." and ".." were put in front of them and
	// need not sort first.
	std::sort(entries.begin(), entries.end(),
		[](const TreeEntry& a, const TreeEntry& b) {
			return tree_key_less(a.fKey, b.fKey);
		});
	// The finished tree stays in the inode's plan, since the writer later copies the stream from
	// there.
	inode.fTreeFile = bplustree_build(entries);
	return _PlanStream(inode, int64_t(inode.fTreeFile.size()), error);
}


bool
VolumePlan::_SizeVolume(const SourceEntry& root, int64_t requestedSize,
	Error& error)
{
	int64_t blockSize = fSuperBlock.block_size;
	int64_t used = fAllocator.UsedBlocks();
	// Rounds down to whole blocks: 1000000 bytes at 2048 per block give 488 blocks, and the
	// remaining 576 bytes stay unused.
	int64_t blocks = requestedSize / blockSize;
	// With 80 blocks used, an eighth is only 10, so 16 are added for a total of 96; with 800 used,
	// 100 are added for 900.
	if (requestedSize == 0)
		blocks = used + std::max(used / 8, kDefaultFreeBlocks);
	else if (blocks < BFS::kMinimumBlocks) {
		return error.Set("--size " + std::to_string(requestedSize),
			"a volume needs at least " + std::to_string(BFS::kMinimumBlocks)
				+ " blocks of " + std::to_string(blockSize) + " bytes");
	} else if (used > blocks) {
		return error.Set(root.fPath, "the tree needs "
			+ std::to_string(used * blockSize) + " bytes, more than the "
			+ std::to_string(blocks * blockSize) + " bytes of the volume");
	}

	// Rounds up, so the last group may be partial: 20000 blocks in groups of 16384 need 2 groups.
	int64_t groups = (blocks + fSuperBlock.blocks_per_ag - 1)
		>> fSuperBlock.ag_shift;
	if (groups > INT32_MAX)
		return error.Set("--size", "too large for 32-bit group numbers");
	fSuperBlock.num_blocks = blocks;
	fSuperBlock.num_ags = int32_t(groups);
	return true;
}
