/*
 * Wraps its own copy of an inode's stream and answers reads, size, name and inode number from it,
 * while writes are refused and derived nodes reach the same stream through the protected member.
 */
#ifndef KELVO_BFS_FILE_H
#define KELVO_BFS_FILE_H

// A regular file of a BFS volume; read only.

#include <boot/vfs.h>

#include "stream.h"

namespace BFS {

class File : public Node {
public:
	File(const Stream& stream);
	virtual ~File();

	status_code InitCheck() const { return fStream.InitCheck(); }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code GetName(char* nameBuffer, size_t bufferSize) const;
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;

protected:
	Stream fStream;
};

}	// namespace BFS

#endif
