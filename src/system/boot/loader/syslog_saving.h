#ifndef KELVO_LOADER_SYSLOG_SAVING_H
#define KELVO_LOADER_SYSLOG_SAVING_H

#include <system/defs.h>

class Directory;
class SyslogRingBuffer;

// Writes the syslog's readable bytes as the first unused name of
// SYSLOG00.TXT to SYSLOG98.TXT in the directory, telling the user on the
// console how it went. STATUS_OK when every byte was written.
status_code save_syslog(Directory* directory, const SyslogRingBuffer& syslog);

#endif
