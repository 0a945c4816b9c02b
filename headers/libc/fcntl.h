#ifndef _KELVO_FCNTL_H
#define _KELVO_FCNTL_H

/* The loader's own open flags; they differ from common Unix values. */
#define O_RDONLY 0
#define O_WRONLY 1
#define O_RDWR 2
#define O_ACCMODE 3
#define O_EXCL 0x0100
#define O_CREAT 0x0200

#include <sys/types.h>

#ifdef __cplusplus
extern "C"
#endif
int open(const char* path, int mode, ...);

#endif
