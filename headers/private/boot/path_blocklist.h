#ifndef KELVO_BOOT_PATH_BLOCKLIST_H
#define KELVO_BOOT_PATH_BLOCKLIST_H

// The paths below the system directory that the user chose to disable.

#include <system/defs.h>
#include <util/SinglyLinkedList.h>

class Directory;

// One path relative to the system directory, in a growable heap buffer.
class BlockedPath : public SinglyLinkedListLinkImpl<BlockedPath> {
public:
	BlockedPath();
	~BlockedPath();

	// Both drop one trailing "/" and return false when memory ran out, in
	// which case the text stays as it was.
	bool SetTo(const char* path);
	bool Append(const char* component);

	// The text; "" for the empty path.
	const char* Path() const { return fPath != NULL ? fPath : ""; }
	size_t Length() const { return fLength; }
	size_t Capacity() const { return fCapacity; }

private:
	BlockedPath(const BlockedPath&) = delete;
	BlockedPath& operator=(const BlockedPath&) = delete;

	bool _Resize(size_t length, bool keepData);

	char* fPath;
	size_t fLength;
	size_t fCapacity;
};

// Owns its entries; the most recently added path comes first.
class PathBlocklist {
public:
	typedef SinglyLinkedList<BlockedPath> List;
	typedef List::Iterator Iterator;

	PathBlocklist();
	~PathBlocklist();

	// True also when the path is listed already.
	bool Add(const char* path);
	void Remove(const char* path);
	bool Contains(const char* path) const;
	void MakeEmpty();

	bool IsEmpty() const { return fPaths.IsEmpty(); }
	Iterator GetIterator() const { return fPaths.GetIterator(); }

private:
	PathBlocklist(const PathBlocklist&) = delete;
	PathBlocklist& operator=(const PathBlocklist&) = delete;

	BlockedPath* _Find(const char* path) const;

	List fPaths;
};

status_code packagefs_apply_path_blocklist(Directory* systemDirectory,
	const PathBlocklist& pathBlocklist);

#endif
