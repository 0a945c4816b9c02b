/*
 * Describes an open file's metadata and the type bits in its mode.
 */
#ifndef _KELVO_SYS_STAT_H
#define _KELVO_SYS_STAT_H

#include <sys/types.h>

#define S_IFMT 0xf000
#define S_IFDIR 0x4000
#define S_IFREG 0x8000
#define S_IFLNK 0xa000

/* Compares the whole type field, since the values share bits: a link's 0xa000 also contains
   S_IFREG's 0x8000, so testing that bit alone would take links for files. */
#define S_ISDIR(mode) (((mode) & S_IFMT) == S_IFDIR)
#define S_ISREG(mode) (((mode) & S_IFMT) == S_IFREG)
#define S_ISLNK(mode) (((mode) & S_IFMT) == S_IFLNK)

struct stat {
	dev_t st_dev;
	ino_t st_ino;
	mode_t st_mode;
	uint32_t st_nlink;
	uint32_t st_uid;
	uint32_t st_gid;
	off_t st_size;
	int64_t st_blksize;
	int64_t st_blocks;
	int64_t st_atime;
	int64_t st_mtime;
	int64_t st_ctime;
};

#ifdef __cplusplus
extern "C"
#endif
int fstat(int fd, struct stat* stat);

#endif
