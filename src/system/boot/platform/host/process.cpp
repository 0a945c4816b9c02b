// System calls of the host process and its start.

#include "process.h"

#include <string.h>

// Enters the Linux kernel directly and runs the process from its first C++ code to its exit. The
// wrappers pass their arguments through syscall3 or syscall6 and mostly hand back the kernel's
// result as it is, so an error arrives as a negative error number and errno is not involved.
// host_process_start runs the global constructors, then host_main, and exits with its result.
int gHostPanicCaptureFd = -1;

namespace {

// These numbers hold for x86-64 only; other architectures number their calls differently.
enum {
	SYS_read = 0,
	SYS_write = 1,
	SYS_open = 2,
	SYS_close = 3,
	SYS_fstat = 5,
	SYS_lseek = 8,
	SYS_mmap = 9,
	SYS_munmap = 11,
	SYS_ioctl = 16,
	SYS_pread64 = 17,
	SYS_pwrite64 = 18,
	SYS_pipe = 22,
	SYS_alarm = 37,
	SYS_fork = 57,
	SYS_wait4 = 61,
	SYS_clock_gettime = 228,
	SYS_exit_group = 231,
};

const unsigned long kTCGETS = 0x5401;
const long kCLOCK_REALTIME = 0;
const int kEIO = 5;

long
syscall6(long number, long a1, long a2, long a3, long a4, long a5, long a6)
{
	long result;
	// The fourth argument goes in r10 because the syscall instruction overwrites rcx and r11.
	// These three registers have no constraint letter, hence the register variables. The "memory"
	// clobber is needed as the kernel reads and writes buffers the compiler sees only as integers.
	register long r10 __asm__("r10") = a4;
	register long r8 __asm__("r8") = a5;
	register long r9 __asm__("r9") = a6;
	__asm__ volatile("syscall"
		: "=a"(result)
		: "a"(number), "D"(a1), "S"(a2), "d"(a3), "r"(r10), "r"(r8), "r"(r9)
		: "rcx", "r11", "memory");
	return result;
}

long
syscall3(long number, long a1 = 0, long a2 = 0, long a3 = 0)
{
	return syscall6(number, a1, a2, a3, 0, 0, 0);
}

// struct stat of x86-64 Linux, as far as st_size
struct linux_stat {
	uint64 st_dev;
	uint64 st_ino;
	uint64 st_nlink;
	uint32 st_mode;
	uint32 st_uid;
	uint32 st_gid;
	uint32 pad0;
	uint64 st_rdev;
	int64 st_size;
	int64 st_blksize;
	int64 st_blocks;
	// fstat fills all 144 bytes of the structure, so the tail has to stay although nothing reads
	// it.
	uint64 times[6];
	int64 reserved[3];
};

}	// namespace


extern "C" {

typedef void (*constructor)();
// Being weak, both symbols are null if the linker defines neither, and the constructor loop then
// runs zero times.
extern constructor __init_array_start[] __attribute__((weak));
extern constructor __init_array_end[] __attribute__((weak));

void host_process_start(long argc, char** argv) __attribute__((noreturn));

void
host_process_start(long argc, char** argv)
{
	for (constructor* function = __init_array_start;
			function < __init_array_end; function++) {
		(*function)();
	}
	host_exit(host_main((int)argc, argv));
}


ssize_t
host_read(int fd, void* buffer, size_t size)
{
	return syscall3(SYS_read, fd, (long)buffer, size);
}


ssize_t
host_write(int fd, const void* buffer, size_t size)
{
	return syscall3(SYS_write, fd, (long)buffer, size);
}


ssize_t
host_pread(int fd, void* buffer, size_t size, off_t offset)
{
	return syscall6(SYS_pread64, fd, (long)buffer, size, offset, 0, 0);
}


ssize_t
host_pwrite(int fd, const void* buffer, size_t size, off_t offset)
{
	return syscall6(SYS_pwrite64, fd, (long)buffer, size, offset, 0, 0);
}


int
host_open(const char* path, int flags, int mode)
{
	// Close-on-exec is added to whatever the caller asks for; a child of host_fork still inherits
	// the descriptor.
	return syscall3(SYS_open, (long)path, flags | HOST_O_CLOEXEC, mode);
}


int
host_close(int fd)
{
	return syscall3(SYS_close, fd);
}


off_t
host_lseek(int fd, off_t offset, int whence)
{
	return syscall3(SYS_lseek, fd, offset, whence);
}


int64
host_file_size(int fd)
{
	linux_stat stat;
	long result = syscall3(SYS_fstat, fd, (long)&stat);
	return result < 0 ? result : stat.st_size;
}


int
host_file_identity(int fd, uint64* device, uint64* inode)
{
	linux_stat stat;
	long result = syscall3(SYS_fstat, fd, (long)&stat);
	if (result < 0)
		return result;
	*device = stat.st_dev;
	*inode = stat.st_ino;
	return 0;
}


int
host_ioctl(int fd, unsigned long request, void* argument)
{
	return syscall3(SYS_ioctl, fd, request, (long)argument);
}


void*
host_mmap(void* address, size_t size, int protection, int flags, int fd,
	off_t offset)
{
	long result = syscall6(SYS_mmap, (long)address, size, protection, flags,
		fd, offset);
	// Only -4095 to -1 are errors, such as -12 for no memory. The error number is lost to the
	// caller.
	if (result < 0 && result > -4096)
		return HOST_MAP_FAILED;
	return (void*)result;
}


int
host_munmap(void* address, size_t size)
{
	return syscall3(SYS_munmap, (long)address, size);
}


int
host_pipe(int fds[2])
{
	return syscall3(SYS_pipe, (long)fds);
}


int
host_fork()
{
	return syscall3(SYS_fork);
}


int
host_wait(int pid, int* exitCode)
{
	int status = 0;
	long result = syscall6(SYS_wait4, pid, (long)&status, 0, 0, 0, 0);
	if (result < 0)
		return result;
	// The low 7 bits hold the signal that ended the child, the next byte its exit code: 0x0100
	// gives 1, and signal 9 gives 137, as in a shell.
	int signal = status & 0x7f;
	*exitCode = signal == 0 ? (status >> 8) & 0xff : 128 + signal;
	return STATUS_OK;
}


unsigned
host_alarm(unsigned seconds)
{
	return syscall3(SYS_alarm, seconds);
}


int
host_clock_realtime(int64* seconds, int64* nanoseconds)
{
	struct {
		int64 seconds;
		int64 nanoseconds;
	} time;
	long result = syscall3(SYS_clock_gettime, kCLOCK_REALTIME, (long)&time);
	if (result < 0)
		return result;
	*seconds = time.seconds;
	*nanoseconds = time.nanoseconds;
	return 0;
}


int
host_isatty(int fd)
{
	// The kernel's structure for this request takes 36 bytes, so it fits. The request fails on
	// anything but a terminal.
	uint8 termios[64];
	return host_ioctl(fd, kTCGETS, termios) == 0;
}


void
host_exit(int status)
{
	// Control must not get back to host_process_start, which is declared noreturn.
	for (;;)
		syscall3(SYS_exit_group, status);
}


int
host_write_all(int fd, const void* buffer, size_t size)
{
	const char* bytes = (const char*)buffer;
	while (size > 0) {
		// A pipe or terminal may take only part: if 4 of 10 bytes go out, the next round sends the
		// other 6. After an error, the earlier parts remain written.
		ssize_t written = host_write(fd, bytes, size);
		if (written < 0)
			return written;
		// Without progress the loop would never end, so this becomes an I/O error.
		if (written == 0)
			return -kEIO;
		bytes += written;
		size -= written;
	}
	return 0;
}


int
host_write_string(int fd, const char* text)
{
	return host_write_all(fd, text, strlen(text));
}

}
