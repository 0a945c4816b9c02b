#ifndef KELVO_HOST_MESSAGES_H
#define KELVO_HOST_MESSAGES_H

// loader-host's messages on standard error. Each is one line that names in
// full (paths are never cut) what it is about:
//   loader-host: WHAT: SUBJECT: STATUS_NAME: message DETAIL   a failure
//   loader-host: WHAT: SUBJECT: TEXT                          a warning
//   loader-host: TEXT (see loader-host [COMMAND] --help)      a usage error
// WHAT is the command or the option, SUBJECT the image, file or path
// involved. A value without a name is shown in hexadecimal.

#include <system/defs.h>

void host_report_failure(const char* what, const char* subject,
	status_code status, const char* detail = "");
// for a failure without a subject of its own
void host_report_failure(const char* what, status_code status,
	const char* detail = "");
void host_report_warning(const char* what, const char* subject,
	const char* text);

// The text is given in parts, so that the paths and values it quotes are
// shown whole; command may be null: the problem is in the options before it.
void host_report_usage_parts(const char* command, const char* const* parts,
	size_t count);

template<typename... Parts>
void
host_report_usage(const char* command, Parts... parts)
{
	const char* list[] = { parts... };
	host_report_usage_parts(command, list, sizeof...(parts));
}

#endif
