#ifndef KELVO_HOST_STATUS_NAMES_H
#define KELVO_HOST_STATUS_NAMES_H

// The STATUS_* names of status values, for messages of the host tool.

#include <system/defs.h>

// The name of a named value, or null.
const char* host_status_name(status_code status);

#endif
