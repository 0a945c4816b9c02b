/*
 * Lists a directory through an opaque handle: opendir gives it, readdir steps through the entries,
 * closedir ends its use.
 */
#ifndef _KELVO_DIRENT_H
#define _KELVO_DIRENT_H

#include <sys/types.h>

struct dirent {
	dev_t d_dev;
	dev_t d_pdev;
	ino_t d_ino;
	ino_t d_pino;
	unsigned short d_reclen;
	/* Room for 255 bytes and the terminating NUL. */
	char d_name[256];
};

typedef struct __DIR DIR;

#ifdef __cplusplus
extern "C" {
#endif

DIR* opendir(const char* path);
struct dirent* readdir(DIR* dir);
void rewinddir(DIR* dir);
int closedir(DIR* dir);

#ifdef __cplusplus
}
#endif

#endif
