#ifndef KELVO_PACKAGEFS_PACKAGE_TREE_H
#define KELVO_PACKAGEFS_PACKAGE_TREE_H

// The in-memory tree of a mounted package: one node per entry of the
// package's table of contents, built while the package reader parses it,
// and the volume that owns the tree and the package's heap reader. File data
// stays in the package and is read through the heap reader on demand.

#include <package/kpkg/ErrorOutput.h>
#include <package/kpkg/PackageData.h>
#include <package/kpkg/PackageFileHeapReader.h>
#include <support/FdIO.h>
#include <util/DoublyLinkedList.h>
#include <util/Referenceable.h>

#include "chunk_cache.h"

namespace PackageFS {

using BPackageKit::BKPKG::BErrorOutput;
using BPackageKit::BKPKG::BPackageData;
class PackageDirectory;
class PackageVolume;


// Logs "FILE:LINE: message" for a failure and hands the status back.
status_code report_failure(const char* file, int line, status_code status);
#define PACKAGEFS_FAILURE(status) \
	PackageFS::report_failure(__FILE__, __LINE__, (status))


class PackageNode : public DoublyLinkedListLinkImpl<PackageNode> {
public:
	// The write-permission bits of mode are dropped: the tree is read-only.
	PackageNode(PackageVolume* volume, uint32 mode);
	virtual ~PackageNode();

	// Removes the entry at path below this node; nothing for a non-directory.
	virtual void RemoveEntry(const char* path);

	// Copies the name; STATUS_NO_MEMORY when it cannot be.
	status_code Init(PackageDirectory* parent, const char* name, ino_t id);

	PackageVolume* Volume() const { return fVolume; }
	PackageDirectory* Parent() const { return fParentDirectory; }
	const char* Name() const { return fName; }
	ino_t ID() const { return fID; }
	uint32 Mode() const { return fMode; }
	uint32 NameHash() const { return fNameHash; }

	void SetModifiedTime(int64 seconds, int64 nanoseconds)
	{
		fModifiedTimeSeconds = seconds;
		fModifiedTimeNanoseconds = nanoseconds;
	}

protected:
	PackageVolume* fVolume;
	PackageDirectory* fParentDirectory;
	char* fName;
	ino_t fID;
	uint32 fMode;
	// lets the linear lookups of large directories skip most names
	uint32 fNameHash;
	int64 fModifiedTimeSeconds;
	int64 fModifiedTimeNanoseconds;
};

typedef DoublyLinkedList<PackageNode> PackageNodeList;


class PackageFile : public PackageNode {
public:
	PackageFile(PackageVolume* volume, uint32 mode, const BPackageData& data);

	const BPackageData& Data() const { return fData; }

private:
	BPackageData fData;
};


class PackageSymlink : public PackageNode {
public:
	PackageSymlink(PackageVolume* volume, uint32 mode);
	virtual ~PackageSymlink();

	// Copies the target; STATUS_NO_MEMORY when it cannot be.
	status_code SetSymlinkPath(const char* path);
	const char* SymlinkPath() const { return fSymlinkPath; }

private:
	char* fSymlinkPath;
};


class PackageDirectory : public PackageNode {
public:
	PackageDirectory(PackageVolume* volume, uint32 mode);
	// Deletes the entries, and so the whole subtree.
	virtual ~PackageDirectory();

	// The first component of path names the first entry of that name; the
	// last component's entry is deleted with its subtree. An empty
	// component (a leading, doubled or trailing slash) matches nothing.
	virtual void RemoveEntry(const char* path);

	void AddEntry(PackageNode* node) { fEntries.Insert(node); }
	PackageNode* FirstEntry() const { return fEntries.Head(); }
	PackageNode* NextEntry(PackageNode* node) const
		{ return fEntries.GetNext(node); }
	bool IsEmpty() const { return fEntries.IsEmpty(); }

	// The first entry whose name is the length bytes at name exactly.
	PackageNode* FindEntry(const char* name, size_t length) const;

	// The root directory is its own parent.
	void MakeRoot() { fParentDirectory = this; }

private:
	PackageNodeList fEntries;
};


// Writes the reader's and the heap reader's messages to the debug log, cut
// to one line of 256 bytes.
class PackageLoaderErrorOutput : public BErrorOutput {
public:
	virtual void PrintErrorVarArgs(const char* format, va_list args);
};


// One mounted package. It lives as long as any VFS node of it; the last
// reference deletes the tree, the heap reader and the duplicated descriptor.
class PackageVolume : public BReferenceable, public PackageLoaderErrorOutput {
public:
	PackageVolume();
	virtual ~PackageVolume();

	// Names the root ".", duplicates fd into a file of the volume's own and
	// clones the heap reader onto it, with a chunk cache over the clone.
	status_code Init(int fd, const PackageFileHeapReader* heapReader);

	PackageDirectory* RootDirectory() { return &fRootDirectory; }
	PackageFileHeapReader* HeapReader() const { return fHeapReader; }
	// what the files' data readers read the heap through
	BAbstractBufferedDataReader* FileDataHeap() const { return fChunkCache; }
	ino_t NextNodeID() { return fNextNodeID++; }

private:
	int64 fNextNodeID;
	PackageDirectory fRootDirectory;
	PackageFileHeapReader* fHeapReader;
	ChunkCache* fChunkCache;
	BFdIO* fFile;
};

}	// namespace PackageFS

#endif
