#ifndef MKBFS_VOLUME_PLAN_H
#define MKBFS_VOLUME_PLAN_H

// Everything a volume will hold, decided before the first byte is written:
// the superblock, every inode with its block map, every directory's tree.
// All refusals (names, sizes, options) happen here.

#include <cstdint>
#include <string>
#include <vector>

#include "bfs_format.h"
#include "data_stream.h"
#include "error.h"
#include "source_tree.h"

struct VolumeOptions {
	uint32_t fBlockSize = 2048;
	std::string fName = "untitled";
	int64_t fSize = 0;			// bytes; 0: the tree plus some room
	bool fFragment = false;
};

struct PlannedInode {
	const SourceEntry* fSource = NULL;
	std::string fName;			// as stored in the inode's small-data area
	BFS::bfs_inode fInode;
	bool fHasStream = false;
	StreamLayout fStream;
	std::vector<uint8_t> fTreeFile;	// a directory's stream contents
};

class VolumePlan {
public:
	// `root` must outlive the plan.
	bool Plan(const SourceEntry& root, const VolumeOptions& options,
		Error& error);

	const BFS::bfs_super_block& SuperBlock() const { return fSuperBlock; }
	const std::vector<PlannedInode>& Inodes() const { return fInodes; }
	uint32_t BlockSize() const { return fSuperBlock.block_size; }
	int64_t VolumeBytes() const;

private:
	bool _CheckOptions(const VolumeOptions& options, Error& error);
	bool _CheckNames(const SourceEntry& directory, Error& error);
	size_t _AddInode(const SourceEntry& source, const std::string& name,
		const BFS::block_run* parent);
	void _AddChildren(size_t directory);
	bool _PlanStream(PlannedInode& inode, int64_t size, Error& error);
	bool _PlanContents(size_t index, Error& error);
	bool _SizeVolume(const SourceEntry& root, int64_t requestedSize,
		Error& error);

	BFS::bfs_super_block fSuperBlock;
	bool fFragment = false;
	BlockAllocator fAllocator{0, 0};
	std::vector<PlannedInode> fInodes;
	// per inode: the inodes of its entries, for directories
	std::vector<std::vector<size_t>> fEntries;
};

#endif
