// File descriptors: the table of open files, the device handles of volumes
// and partitions, and the POSIX-like calls on both.

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <new>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boot/platform.h>
#include <boot/vfs.h>

// Maps integer descriptors to open nodes and offers POSIX-like calls on them. Two tables share one
// number space: ordinary opens fill a fixed one from 0 to 63, device handles a growing one from
// 0x10000 up, and descriptor_slot turns either kind of number into its slot. The calls fetch the
// Descriptor from there and let it work on the node with its cookie and offset, turning a negative
// status into -1 with errno set. open_node and open_device_handle return the status itself
// instead. close empties the slot once the last reference is gone.
static const int kMaxDescriptors = 64;
// Device handles are numbered from here on, apart from the descriptors.
static const int kFirstDeviceHandle = 0x10000;
// The capacity after the first growth; each further one doubles it: 16, 32, 64.
static const int kInitialDeviceHandles = 16;


// One open file. It holds the reference its node's Open took, and gives it
// back through the node's Close when its own last reference goes.
class Descriptor {
public:
	Descriptor(Node* node, void* cookie);

	ssize_t Read(void* buffer, size_t bufferSize);
	ssize_t Write(const void* buffer, size_t bufferSize);
	ssize_t ReadAt(off_t pos, void* buffer, size_t bufferSize);
	ssize_t WriteAt(off_t pos, const void* buffer, size_t bufferSize);
	off_t Seek(off_t offset, int whence);

	Node* GetNode() const { return fNode; }
	int32 References() const { return fRefCount; }

	void Acquire();
	status_code Release();

private:
	Node* fNode;
	// What the node's Open handed out; it goes back to the node with each read and write and with
	// the final Close.
	void* fCookie;
	// Moved by Read and Write and set by Seek; ReadAt and WriteAt neither use nor change it.
	off_t fOffset;
	// Starts at 1 for the open itself; dup raises it and close lowers it.
	int32 fRefCount;
};

// Indexed by descriptor number; null marks a free slot.
static Descriptor* sDescriptors[kMaxDescriptors];
// The long-lived handles of volumes and partitions on their devices: a set
// of their own that grows as needed, so that any number of mounted volumes
// leaves the descriptors to ordinary opens.
static Descriptor** sDeviceHandles;
static int sDeviceHandleCapacity;


Descriptor::Descriptor(Node* node, void* cookie)
	:
	fNode(node),
	fCookie(cookie),
	fOffset(0),
	fRefCount(1)
{
}


ssize_t
Descriptor::Read(void* buffer, size_t bufferSize)
{
	ssize_t bytesRead = fNode->ReadAt(fCookie, fOffset, buffer, bufferSize);
	// An error or the end of the file leaves the offset where it was.
	if (bytesRead > 0)
		fOffset += bytesRead;
	return bytesRead;
}


ssize_t
Descriptor::Write(const void* buffer, size_t bufferSize)
{
	ssize_t bytesWritten = fNode->WriteAt(fCookie, fOffset, buffer,
		bufferSize);
	if (bytesWritten > 0)
		fOffset += bytesWritten;
	return bytesWritten;
}


ssize_t
Descriptor::ReadAt(off_t pos, void* buffer, size_t bufferSize)
{
	return fNode->ReadAt(fCookie, pos, buffer, bufferSize);
}


ssize_t
Descriptor::WriteAt(off_t pos, const void* buffer, size_t bufferSize)
{
	return fNode->WriteAt(fCookie, pos, buffer, bufferSize);
}


// Adds offset to the base that whence selects and stores the sum only if it neither overflows nor
// is negative, so a refused seek changes nothing. From offset 100, SEEK_CUR with -40 gives 60,
// while -101 would give -1 and is refused. A position past the end of the file is accepted.
off_t
Descriptor::Seek(off_t offset, int whence)
{
	off_t base;
	switch (whence) {
		case SEEK_SET:
			base = 0;
			break;
		case SEEK_CUR:
			base = fOffset;
			break;
		case SEEK_END:
		{
			struct stat stat;
			fNode->Stat(stat);
			base = stat.st_size;
			break;
		}
		default:
			return STATUS_INVALID_ARGUMENT;
	}

	off_t position;
	if (__builtin_add_overflow(base, offset, &position) || position < 0)
		return STATUS_INVALID_ARGUMENT;
	fOffset = position;
	return position;
}


void
Descriptor::Acquire()
{
	fRefCount++;
}


status_code
Descriptor::Release()
{
	// Closes the node but does not free this object; close() does that after checking
	// References().
	if (--fRefCount == 0)
		return fNode->Close(fCookie);
	return STATUS_OK;
}


// The place of a descriptor or device handle, null for a number that is
// neither.
static Descriptor**
descriptor_slot(int fd)
{
	if (fd >= 0 && fd < kMaxDescriptors)
		return &sDescriptors[fd];
	// Testing the lower bound first keeps the index from being negative. 0x10003 gives index 3,
	// while 64 lies between the two ranges and gives null.
	if (fd >= kFirstDeviceHandle
		&& fd - kFirstDeviceHandle < sDeviceHandleCapacity) {
		return &sDeviceHandles[fd - kFirstDeviceHandle];
	}
	return NULL;
}


static Descriptor*
get_descriptor(int fd)
{
	Descriptor** slot = descriptor_slot(fd);
	return slot != NULL ? *slot : NULL;
}


// The POSIX-like calls report a failing status through errno.
template<typename Result>
static Result
fail(status_code status)
{
	errno = status;
	return -1;
}


// The first free one of the slots; count when none is.
static int
first_free(Descriptor* const* slots, int count)
{
	int index = 0;
	while (index < count && slots[index] != NULL)
		index++;
	return index;
}


// Opens the node into the free slot of that number.
static int
open_into(int fd, Node* node, int mode)
{
	if (node == NULL)
		return STATUS_ERROR;

	void* cookie = NULL;
	status_code status = node->Open(&cookie, mode);
	if (status < STATUS_OK)
		return status;

	// The slot is filled only after this has succeeded, so a failed open leaves it free.
	Descriptor* descriptor = new(std::nothrow) Descriptor(node, cookie);
	if (descriptor == NULL) {
		// the cookie holds a node reference, which must not leak
		node->Close(cookie);
		return STATUS_NO_MEMORY;
	}
	*descriptor_slot(fd) = descriptor;
	return fd;
}


int
open_node(Node* node, int mode)
{
	// Takes the lowest free number; with all 64 in use the open fails before the node is touched.
	int fd = first_free(sDescriptors, kMaxDescriptors);
	if (fd == kMaxDescriptors)
		return STATUS_ERROR;
	return open_into(fd, node, mode);
}


// Doubles the set of device handles; the new ones are free.
static status_code
grow_device_handles()
{
	int capacity = sDeviceHandleCapacity == 0
		? kInitialDeviceHandles : sDeviceHandleCapacity * 2;
	// Keeps the highest handle number, kFirstDeviceHandle + capacity - 1, within an int.
	if (capacity > INT_MAX - kFirstDeviceHandle)
		return STATUS_NO_MEMORY;
	// The result goes into a local because the old table stays valid when realloc fails. On
	// success the table may have moved, so slot addresses obtained earlier must not be used any
	// more.
	Descriptor** handles = (Descriptor**)realloc(sDeviceHandles,
		capacity * sizeof(Descriptor*));
	if (handles == NULL)
		return STATUS_NO_MEMORY;
	// realloc leaves the added part uninitialized, and first_free would take leftover values for
	// open handles.
	memset(handles + sDeviceHandleCapacity, 0,
		(capacity - sDeviceHandleCapacity) * sizeof(Descriptor*));
	sDeviceHandles = handles;
	sDeviceHandleCapacity = capacity;
	return STATUS_OK;
}


int
open_device_handle(Node* node, int mode)
{
	// With no free slot, index equals the old capacity, which is the first new slot after growing:
	// with 16 in use, index 16 becomes handle 0x10010.
	int index = first_free(sDeviceHandles, sDeviceHandleCapacity);
	if (index == sDeviceHandleCapacity) {
		status_code status = grow_device_handles();
		if (status != STATUS_OK)
			return status;
	}
	return open_into(kFirstDeviceHandle + index, node, mode);
}


Node*
get_node_from(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	// The node is borrowed. No reference is added for the caller, so the pointer is good only
	// while the descriptor stays open.
	return descriptor != NULL ? descriptor->GetNode() : NULL;
}


extern "C" int
open(const char* path, int mode, ...)
{
	mode_t permissions = 0;
	// Callers pass the third argument only with O_CREAT; fetching it otherwise would be undefined
	// behaviour.
	if ((mode & O_CREAT) != 0) {
		va_list args;
		va_start(args, mode);
		permissions = va_arg(args, mode_t);
		va_end(args);
	}

	int fd = open_from(gRoot, path, mode, permissions);
	if (fd < 0)
		return fail<int>(fd);
	return fd;
}


extern "C" int
close(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<int>(STATUS_BAD_DESCRIPTOR);

	status_code status = descriptor->Release();
	// After a dup, references remain and the slot stays. With the last one gone the slot is freed
	// even if the node's Close failed, and the failure is reported afterwards.
	if (descriptor->References() == 0) {
		delete descriptor;
		*descriptor_slot(fd) = NULL;
	}
	if (status < STATUS_OK)
		return fail<int>(status);
	return status;
}


extern "C" int
dup(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<int>(STATUS_BAD_DESCRIPTOR);
	// No second slot is taken: the same number is returned with one more reference, so it shares
	// the offset and needs one more close.
	descriptor->Acquire();
	return fd;
}


static ssize_t
size_result(ssize_t result)
{
	if (result < 0)
		return fail<ssize_t>(result);
	return result;
}


extern "C" ssize_t
read(int fd, void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<ssize_t>(STATUS_BAD_DESCRIPTOR);
	return size_result(descriptor->Read(buffer, size));
}


extern "C" ssize_t
write(int fd, const void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<ssize_t>(STATUS_BAD_DESCRIPTOR);
	return size_result(descriptor->Write(buffer, size));
}


extern "C" ssize_t
read_pos(int fd, off_t pos, void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<ssize_t>(STATUS_BAD_DESCRIPTOR);
	return size_result(descriptor->ReadAt(pos, buffer, size));
}


extern "C" ssize_t
write_pos(int fd, off_t pos, const void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<ssize_t>(STATUS_BAD_DESCRIPTOR);
	return size_result(descriptor->WriteAt(pos, buffer, size));
}


extern "C" ssize_t
pread(int fd, void* buffer, size_t size, off_t pos)
{
	return read_pos(fd, pos, buffer, size);
}


extern "C" ssize_t
pwrite(int fd, const void* buffer, size_t size, off_t pos)
{
	return write_pos(fd, pos, buffer, size);
}


extern "C" ssize_t
writev(int fd, const struct iovec* vecs, int count)
{
	if (count < 0)
		return fail<ssize_t>(STATUS_INVALID_ARGUMENT);

	ssize_t total = 0;
	for (int i = 0; i < count; i++) {
		ssize_t written = write(fd, vecs[i].iov_base, vecs[i].iov_len);
		// Once some bytes are out, an error is reported as a short count; -1 is left for the case
		// where nothing was written, with errno set by write.
		if (written < 0)
			return total != 0 ? total : -1;
		total += written;
		// Going on after a short write would leave a gap in the data. If vectors of 10 and 20
		// bytes get 10 and 5 written, the result is 15.
		if ((size_t)written < vecs[i].iov_len)
			break;
	}
	return total;
}


extern "C" off_t
lseek(int fd, off_t offset, int whence)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<off_t>(STATUS_BAD_DESCRIPTOR);
	off_t position = descriptor->Seek(offset, whence);
	if (position < 0)
		return fail<off_t>(STATUS_BAD_DESCRIPTOR);
	return position;
}


extern "C" int
fstat(int fd, struct stat* stat)
{
	if (stat == NULL)
		return fail<int>(STATUS_INVALID_ARGUMENT);
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == NULL)
		return fail<int>(STATUS_BAD_DESCRIPTOR);
	descriptor->GetNode()->Stat(*stat);
	return 0;
}


extern "C" int
ftruncate(int fd, off_t size)
{
	dprintf("ftruncate() not implemented!\n");
	return fail<int>(STATUS_BAD_DESCRIPTOR);
}
