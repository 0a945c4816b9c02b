#ifndef KELVO_SUPPORT_EXACT_TRANSFER_H
#define KELVO_SUPPORT_EXACT_TRANSFER_H

// Repeats a transfer until size bytes are moved: a negative result is
// returned, a transfer that moves nothing gives stalled. The bytes moved so
// far are stored in _done when it is given.

#include <system/defs.h>

template<typename Transfer>
status_code
transfer_exactly(size_t size, size_t* _done, status_code stalled,
	Transfer transfer)
{
	size_t done = 0;
	status_code status = STATUS_OK;
	while (done < size) {
		ssize_t bytes = transfer(done);
		if (bytes <= 0) {
			status = bytes < 0 ? (status_code)bytes : stalled;
			break;
		}
		done += bytes;
	}
	if (_done != NULL)
		*_done = done;
	return status;
}

#endif
