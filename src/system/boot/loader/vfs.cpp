// The VFS node base classes.

#include <boot/vfs.h>

#include <assert.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

ConsoleNode* gConsoleNode = NULL;
NodeList gBootDevices;
NodeList gPartitions;

static const size_t kLinkTargetBufferSize = 1024;

// Following a link opens its target, whose path may hold further links: the
// nesting is counted here and bounded, so that a cycle of links or a chain
// longer than the bound ends in a failed lookup (and the path that needed it
// in STATUS_NO_SUCH_ENTRY) instead of in endless recursion.
static const int32 kMaxLinkDepth = 16;
static int32 sLinkDepth = 0;


Node::Node()
	:
	fRefCount(1)
{
}


Node::~Node()
{
}


status_code
Node::Open(void** cookie, int mode)
{
	return Acquire();
}


status_code
Node::Close(void* cookie)
{
	return Release();
}


status_code
Node::ReadLink(char* buffer, size_t bufferSize)
{
	return STATUS_INVALID_ARGUMENT;
}


status_code
Node::_CopyLinkTarget(const char* target, size_t size, char* buffer,
	size_t bufferSize)
{
	if (buffer == NULL)
		return STATUS_INVALID_ARGUMENT;
	if (bufferSize < size)
		return STATUS_VALUE_TOO_LARGE;
	memcpy(buffer, target, size);
	return STATUS_OK;
}


status_code
Node::GetName(char* nameBuffer, size_t bufferSize) const
{
	return STATUS_ERROR;
}


status_code
Node::GetFileMap(file_map_run* runs, int32* count)
{
	return STATUS_ERROR;
}


int32
Node::Type() const
{
	return 0;
}


off_t
Node::Size() const
{
	return 0;
}


ino_t
Node::Inode() const
{
	return 0;
}


void
Node::Stat(struct stat& stat)
{
	stat.st_mode = Type();
	stat.st_size = Size();
	stat.st_ino = Inode();
}


status_code
Node::Acquire()
{
	fRefCount++;
	return STATUS_OK;
}


status_code
Node::Release()
{
	assert(fRefCount > 0);
	if (--fRefCount == 0) {
		delete this;
		return 1;
	}
	return STATUS_OK;
}


ConsoleNode::ConsoleNode()
{
}


ssize_t
ConsoleNode::Read(void* buffer, size_t bufferSize)
{
	return ReadAt(NULL, -1, buffer, bufferSize);
}


ssize_t
ConsoleNode::Write(const void* buffer, size_t bufferSize)
{
	return WriteAt(NULL, -1, buffer, bufferSize);
}


Directory::Directory()
{
}


ssize_t
Directory::ReadAt(void* cookie, off_t pos, void* buffer, size_t bufferSize)
{
	return STATUS_ERROR;
}


ssize_t
Directory::WriteAt(void* cookie, off_t pos, const void* buffer,
	size_t bufferSize)
{
	return STATUS_ERROR;
}


int32
Directory::Type() const
{
	return S_IFDIR;
}


// A link target is opened like any path: a relative one from this
// directory, which holds the link, an absolute one from gRoot.
Node*
Directory::Lookup(const char* name, bool traverseLinks)
{
	Node* node = LookupDontTraverse(name);
	if (node == NULL || !traverseLinks || (node->Type() & S_IFMT) != S_IFLNK)
		return node;

	char* target = (char*)malloc(kLinkTargetBufferSize);
	if (target == NULL) {
		node->Release();
		return NULL;
	}
	status_code status = node->ReadLink(target, kLinkTargetBufferSize);
	node->Release();
	target[kLinkTargetBufferSize - 1] = '\0';
	if (status < STATUS_OK || sLinkDepth >= kMaxLinkDepth) {
		free(target);
		return NULL;
	}

	sLinkDepth++;
	int fd = open_from(this, target, O_RDONLY);
	sLinkDepth--;
	free(target);
	if (fd < 0)
		return NULL;

	Node* resolved = get_node_from(fd);
	resolved->Acquire();
	close(fd);
	return resolved;
}


status_code
Directory::CreateFile(const char* name, mode_t permissions, Node** node)
{
	return STATUS_READ_ONLY;
}
