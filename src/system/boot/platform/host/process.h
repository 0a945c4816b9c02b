#ifndef KELVO_HOST_PROCESS_H
#define KELVO_HOST_PROCESS_H

// The host process reaches Linux through raw system calls; no C library is
// linked. These flag values are Linux's, not the loader's own O_* values.

#include <system/defs.h>

#define HOST_O_RDONLY 0
#define HOST_O_WRONLY 1
#define HOST_O_RDWR 2
#define HOST_O_CREAT 0100
#define HOST_O_TRUNC 01000
#define HOST_O_APPEND 02000
#define HOST_O_CLOEXEC 02000000

#define HOST_PROT_READ 1
#define HOST_PROT_WRITE 2
#define HOST_PROT_EXEC 4
#define HOST_MAP_PRIVATE 0x02
#define HOST_MAP_FIXED 0x10
#define HOST_MAP_ANONYMOUS 0x20
#define HOST_MAP_FAILED ((void*)-1)

#define HOST_SEEK_DATA 3
#define HOST_SEEK_HOLE 4

#define HOST_STDIN 0
#define HOST_STDOUT 1
#define HOST_STDERR 2

extern "C" {

// The program's own entry, called after the static constructors ran; its
// result becomes the exit status.
int host_main(int argc, char** argv);

ssize_t host_read(int fd, void* buffer, size_t size);
ssize_t host_write(int fd, const void* buffer, size_t size);
ssize_t host_pread(int fd, void* buffer, size_t size, off_t offset);
ssize_t host_pwrite(int fd, const void* buffer, size_t size, off_t offset);
int host_open(const char* path, int flags, int mode);
int host_close(int fd);
// The new offset, or a negative Linux error number (ENXIO when SEEK_DATA
// finds no data from offset on).
off_t host_lseek(int fd, off_t offset, int whence);
// Size of an open file, or a negative Linux error number.
int64 host_file_size(int fd);
// The device and inode of an open file, which tell files apart whatever
// path they were opened by: 0, or a negative Linux error number.
int host_file_identity(int fd, uint64* device, uint64* inode);
int host_ioctl(int fd, unsigned long request, void* argument);
void* host_mmap(void* address, size_t size, int protection, int flags, int fd,
	off_t offset);
int host_munmap(void* address, size_t size);
int host_pipe(int fds[2]);
int host_fork();
// Waits for the child; stores its exit code, or 128 + the signal number.
int host_wait(int pid, int* exitCode);
unsigned host_alarm(unsigned seconds);
// The system clock: seconds and nanoseconds since 1 January 1970, UTC; 0,
// or a negative Linux error number.
int host_clock_realtime(int64* seconds, int64* nanoseconds);
int host_isatty(int fd);
void host_exit(int status) __attribute__((noreturn));

// Writes all of a buffer, retrying short writes: 0, or the negative Linux
// error number of the write that failed (EIO when one wrote nothing).
int host_write_all(int fd, const void* buffer, size_t size);
int host_write_string(int fd, const char* text);

}

// Where a panic's message goes instead of the console while a test expects
// it; -1 when nobody does.
extern int gHostPanicCaptureFd;

#endif
