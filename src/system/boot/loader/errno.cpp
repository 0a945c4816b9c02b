// The last failing status of a POSIX-like call.

#include <errno.h>

#include <system/defs.h>

static int32 sErrno = 0;


extern "C" int*
_errnop(void)
{
	return &sErrno;
}
