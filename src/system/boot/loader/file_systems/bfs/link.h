#ifndef KELVO_BFS_LINK_H
#define KELVO_BFS_LINK_H

// A symbolic link of a BFS volume: its text is read with ReadLink, never as
// contents.

#include "file.h"

namespace BFS {

class Link : public File {
public:
	Link(const Stream& stream);
	virtual ~Link();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_code ReadLink(char* buffer, size_t bufferSize);
	virtual int32 Type() const;
	// The length of the link text: a short link keeps its text where the
	// size field of other inodes lies.
	virtual off_t Size() const;
};

}	// namespace BFS

#endif
