/*
 * Declares a write that gathers count separate buffers, in array order, into one call.
 */
#ifndef _KELVO_SYS_UIO_H
#define _KELVO_SYS_UIO_H

#include <sys/types.h>

struct iovec {
	void* iov_base;
	size_t iov_len;
};

#ifdef __cplusplus
extern "C" {
#endif

ssize_t writev(int fd, const struct iovec* vecs, int count);

#ifdef __cplusplus
}
#endif

#endif
