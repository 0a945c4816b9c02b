#ifndef _KELVO_ERRNO_H
#define _KELVO_ERRNO_H

/* errno holds status_code values of the loader, not Unix numbers. */

#ifdef __cplusplus
extern "C" {
#endif

int* _errnop(void);

#ifdef __cplusplus
}
#endif

#define errno (*_errnop())

#endif
