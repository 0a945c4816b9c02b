/*
 * Declares descriptor input and output, either at the descriptor's own position or at one given in
 * the call.
 */
#ifndef _KELVO_UNISTD_H
#define _KELVO_UNISTD_H

#include <sys/types.h>

#define SEEK_SET 0
#define SEEK_CUR 1
/* Offsets count from the end: -512 lands 512 bytes before it. */
#define SEEK_END 2

#ifdef __cplusplus
extern "C" {
#endif

/* The loader's descriptor calls: -1 on failure with the status in errno. */
int close(int fd);
int dup(int fd);
ssize_t read(int fd, void* buffer, size_t size);
ssize_t write(int fd, const void* buffer, size_t size);
/* Takes pos before the buffer, while pread takes it last. */
ssize_t read_pos(int fd, off_t pos, void* buffer, size_t size);
ssize_t write_pos(int fd, off_t pos, const void* buffer, size_t size);
ssize_t pread(int fd, void* buffer, size_t size, off_t pos);
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t pos);
off_t lseek(int fd, off_t offset, int whence);
int ftruncate(int fd, off_t size);

#ifdef __cplusplus
}
#endif

#endif
