// The messages of status values and the strerror() family.

#include <stdio.h>
#include <string.h>

#include <system/status.h>

namespace {

// Values with a message come in runs of consecutive values.
struct MessageRun {
	// The status value that messages[0] describes; messages[i] belongs to first + i.
	status_code			first;
	int					count;
	// Points to one of the static arrays below. Its string literals are handed out to callers
	// directly, without a copy.
	const char* const*	messages;
};

// A range stores no end: it reaches up to the base of the next entry in kRanges. The name ends in
// a space because strerror() puts it directly before "Error".
struct StatusRange {
	status_code	base;
	const char*	name;
};


// In this and the following arrays the position carries the meaning. Inserting or removing a text
// in the middle would shift the later ones to other status values, so a run can grow only at its
// end.
const char* const kNoErrorMessages[] = {
	"No error",
};


const char* const kSystemErrorMessages[] = {
	"General system error",
};


// "Out of memory" belongs to STATUS_GENERAL_BASE itself and "Invalid Argument", at index 5, to
// STATUS_GENERAL_BASE + 5.
const char* const kGeneralMessages[] = {
	"Out of memory",
	"I/O error",
	"Permission denied",
	"Index not in range for the data set",
	"Bad argument type passed to function",
	"Invalid Argument",
	"Mismatched values passed to function",
	"Name not found",
	"Name in use",
	"Operation timed out",
	"Interrupted system call",
	"Operation would block",
	"Operation canceled",
	"Initialization failed",
	"Device/File/Resource busy",
	"Operation not allowed",
	"Bad data",
	"No, really, don't do that",
};


// Covers STATUS_OS_BASE and the value after it. The thread messages start 0x100 above the base, so
// the 254 values between have no text.
const char* const kSemaphoreMessages[] = {
	"Bad semaphore ID",
	"No more semaphores",
};


const char* const kThreadMessages[] = {
	"Bad thread ID",
	"No more threads",
	"Thread is inappropriate state",
	"Operation on invalid team",
	"No more teams",
};


const char* const kPortMessages[] = {
	"Bad port ID",
	"No more ports available",
};


const char* const kImageMessages[] = {
	"Bad image ID",
	"Bad address",
	"Not an executable",
	"Missing library",
	"Symbol not found",
	"Unknown executable format",
	"Unsupported legacy executable",
};


// A single text still needs an array, because make_run() takes the count from the array's type.
const char* const kDebuggerMessages[] = {
	"Debugger already installed for this team",
};


const char* const kAppMessages[] = {
	"Invalid or unwanted reply",
	"Duplicate reply",
	"Can't send message to self",
	"Bad handler",
	"Already running",
	"Launch failed",
	"Ambiguous app launch",
	"Unknown MIME type",
	"Bad script syntax",
	"Could not resolve a link",
	"File is mistakenly marked as executable",
	"Application could not be found",
	"Application is in the trash",
	"There is no preferred application for this type of file",
	"This file has a preferred app, but it could not be found",
	"Bad sniffer rule",
	"Data is not a message",
	"System shutdown cancelled",
	"System shutting down",
};


// Covers offsets 0 to 7 from STATUS_MEDIA_BASE. The media node messages begin at offset 0x64,
// which is 100, so offsets 8 to 99 have no text.
const char* const kMediaMessages[] = {
	"Stream not found",
	"Server not found",
	"Resource not found",
	"Resource unavailable",
	"Bad subscriber",
	"Subscriber not entered",
	"Buffer not available",
	"Last buffer",
};


// Indexes count from STATUS_MEDIA_BASE + 0x64: "Bad buffer", at index 4, belongs to
// STATUS_MEDIA_BASE + 0x68.
const char* const kMediaNodeMessages[] = {
	"System failure",
	"Bad media node",
	"Media node busy",
	"Bad media format",
	"Bad buffer",
	"Too many nodes",
	"Too many buffers",
	"Media node already exists",
	"Buffer already exists",
	"Cannot seek",
	"Cannot change run mode",
	"Application already registered",
	"Application not registered",
	"Cannot reclaim buffers",
	"Buffers not reclaimed",
	"Time source stopped",
	"Time source busy",
	"Bad source",
	"Bad destination",
	"Already connected",
	"Not connected",
	"Bad clipping format",
	"Media addon failed",
	"Media addon disabled",
	"Change in progress",
	"Stale change count",
	"Media addon restricted",
	"No handler",
	"Duplicate format",
	"Realtime disabled",
	"Realtime unavailable",
};


// This run starts one above its base, so STATUS_TRANSLATION_BASE itself has no text.
const char* const kTranslationMessages[] = {
	"No translator found",
	"Illegal data",
};


// "No such file or directory" stands at indexes 1 and 3 for two different values. Both entries are
// needed to keep the later texts in place.
const char* const kStorageMessages[] = {
	"Bad file descriptor",
	"No such file or directory",
	"File or Directory already exists",
	"No such file or directory",
	"File name too long",
	"Not a directory",
	"Directory not empty",
	"No space left on device",
	"Read-only file system",
	"Is a directory",
	"Too many open files",
	"Cross-device link",
	"Too many symbolic links",
	"Broken pipe",
	"Operation not supported",
	"Partition too small to contain filesystem",
	"Data read partially",
	"Data written partially",
};


// The "Reserved" entries at indexes 49, 51 and 53 hold places, without which the texts after them
// would move. Their values do count as having a message. "Out of memory" also opens
// kGeneralMessages, so a text does not identify its status value.
const char* const kPosixMessages[] = {
	"Out of memory",
	"Argument too big",
	"No child process",
	"Resource deadlock",
	"File too large",
	"Too many links",
	"File table overflow",
	"No such device",
	"No record locks available",
	"Function not implemented",
	"Not a tty",
	"Device not accessible",
	"Seek not allowed on file descriptor",
	"No such process",
	"File Position Error",
	"Signal Error",
	"Numerical argument out of range",
	"Range Error",
	"Protocol wrong type for socket",
	"Protocol not supported",
	"Protocol family not supported",
	"Address family not supported by protocol family",
	"Address already in use",
	"Can't assign requested address",
	"Network is down",
	"Network is unreachable",
	"Network dropped connection on reset",
	"Software caused connection abort",
	"Connection reset by peer",
	"Socket is already connected",
	"Socket is not connected",
	"Can't send after socket shutdown",
	"Connection refused",
	"No route to host",
	"Protocol option not available",
	"No buffer space available",
	"Operation now in progress",
	"Operation already in progress",
	"Illegal byte sequence",
	"No message of desired type",
	"Stale file handle",
	"Value too large for defined type",
	"Message too long",
	"Operation not supported",
	"Socket operation on non-socket",
	"Host is down",
	"Bad message",
	"Operation canceled",
	"Destination address required",
	"Reserved",
	"Identifier removed",
	"Reserved",
	"No message available",
	"Reserved",
	"No STREAM resources",
	"Not a STREAM",
	"Not supported",
	"Protocol error",
	"STREAM ioctl() timeout",
	"Text file busy",
	"No such attribute",
	"State not recoverable",
	"Previous owner died",
};


const char* const kMailMessages[] = {
	"No mail daemon",
	"Unknown mail user",
	"Wrong password (mail)",
	"Mail unknown host",
	"Mail access error",
	"Unknown mail field",
	"No mail recipient",
	"Invalid mail",
};


const char* const kPrintMessages[] = {
	"No print server",
};


// Nineteen texts for offsets 0 to 18. The next run starts at offset 0x14, which is 20, so there is
// room for one more text before the two would overlap.
const char* const kDeviceMessages[] = {
	"Invalid device ioctl",
	"No device memory",
	"Bad drive number",
	"No media present",
	"Device unreadable",
	"Device format error",
	"Device timeout",
	"Device recalibrate error",
	"Device seek error",
	"Device ID error",
	"Device read error",
	"Device write error",
	"Device not ready",
	"Device media changed",
	"Device media change requested",
	"Resource conflict",
	"Configuration error",
	"Disabled by user",
	"Drive door open",
};


// Offsets 20 and 21 from STATUS_DEVICE_BASE; 22 and 23 are free before the transfer messages begin
// at 0x18, which is 24.
const char* const kDeviceIntegrityMessages[] = {
	"Device check-sum error",
	"Device stalled",
};


const char* const kDeviceTransferMessages[] = {
	"Device data overrun",
	"Device data underrun",
	"Device FIFO overrun",
	"Device FIFO underrun",
	"Device pending",
	"Multiple device errors",
	"Device too late",
};


// Taking the array by reference lets the compiler deduce Count, so a run's length follows its
// array when texts are added.
template<int Count>
constexpr MessageRun
make_run(status_code first, const char* const (&messages)[Count])
{
	return { first, Count, messages };
}


// Searched from front to back by error_description(). If two runs overlapped, the earlier one
// would supply the text.
const MessageRun kMessageRuns[] = {
	make_run(STATUS_OK, kNoErrorMessages),
	make_run(STATUS_ERROR, kSystemErrorMessages),
	make_run(STATUS_GENERAL_BASE, kGeneralMessages),
	make_run(STATUS_OS_BASE, kSemaphoreMessages),
	make_run(STATUS_OS_BASE + 0x100, kThreadMessages),
	make_run(STATUS_OS_BASE + 0x200, kPortMessages),
	make_run(STATUS_OS_BASE + 0x300, kImageMessages),
	make_run(STATUS_OS_BASE + 0x400, kDebuggerMessages),
	make_run(STATUS_APP_BASE, kAppMessages),
	make_run(STATUS_MEDIA_BASE, kMediaMessages),
	make_run(STATUS_MEDIA_BASE + 0x64, kMediaNodeMessages),
	make_run(STATUS_TRANSLATION_BASE + 1, kTranslationMessages),
	make_run(STATUS_STORAGE_BASE, kStorageMessages),
	make_run(STATUS_POSIX_BASE, kPosixMessages),
	make_run(STATUS_MAIL_BASE, kMailMessages),
	make_run(STATUS_PRINT_BASE, kPrintMessages),
	make_run(STATUS_DEVICE_BASE, kDeviceMessages),
	make_run(STATUS_DEVICE_BASE + 0x14, kDeviceIntegrityMessages),
	make_run(STATUS_DEVICE_BASE + 0x18, kDeviceTransferMessages),
};


// In ascending order; a value belongs to the last range whose base is not
// above it.
const StatusRange kRanges[] = {
	{ STATUS_GENERAL_BASE, "General " },
	{ STATUS_OS_BASE, "OS " },
	{ STATUS_APP_BASE, "App " },
	{ STATUS_INTERFACE_BASE, "Interface " },
	{ STATUS_MEDIA_BASE, "Media " },
	{ STATUS_TRANSLATION_BASE, "Translation " },
	{ STATUS_MIDI_BASE, "Midi " },
	{ STATUS_STORAGE_BASE, "Storage " },
	{ STATUS_POSIX_BASE, "POSIX " },
	{ STATUS_MAIL_BASE, "Mail " },
	{ STATUS_PRINT_BASE, "Print " },
	{ STATUS_DEVICE_BASE, "Device " },
	{ STATUS_APPLICATION_BASE, "Application " },
};

const size_t kRangeCount = sizeof(kRanges) / sizeof(kRanges[0]);

// Holds the text of the last value without a message.
char sUnknownMessage[64];


// The name of the range of a negative value.
const char*
range_name(status_code error)
{
	// Starting at 0 gives a value below the first base the name "General ". The check of index + 1
	// stops the search at the last entry. For example, STATUS_STORAGE_BASE - 1 has passed the Midi
	// base but not the Storage one, so it is named "Midi ".
	size_t index = 0;
	while (index + 1 < kRangeCount && kRanges[index + 1].base <= error)
		index++;
	return kRanges[index].name;
}

}	// namespace


// The fixed message of a status value, or null if no run contains it. strerror() and strerror_r()
// both look values up here and differ in how they treat that null.
extern "C" const char*
error_description(status_code error)
{
	for (const MessageRun& run : kMessageRuns) {
		// The 64-bit difference cannot overflow even when a large positive value meets a very
		// negative first value.
		int64_t offset = (int64_t)error - run.first;
		if (offset >= 0 && offset < run.count)
			return run.messages[offset];
	}
	return NULL;
}


// Callers must not modify or free the result: it is a literal or the shared sUnknownMessage, which
// the next value without a message overwrites.
extern "C" char*
strerror(status_code error)
{
	const char* message = error_description(error);
	if (message != NULL)
		return (char*)message;

	// The longest range name with the longest number, "Unknown Application Error (-2147483648)",
	// takes 39 characters, well within the 64 bytes.
	if (error < 0) {
		snprintf(sUnknownMessage, sizeof(sUnknownMessage),
			"Unknown %sError (%d)", range_name(error), (int)error);
	} else
		snprintf(sUnknownMessage, sizeof(sUnknownMessage), "No Error (%d)",
			(int)error);
	return sUnknownMessage;
}


// Copies the message into the caller's buffer, cut to fit: "Out of memory" in 4 bytes becomes
// "Out", still with STATUS_OK. Unlike strerror() it makes up no text for an unknown value but
// fails and leaves the buffer untouched.
extern "C" status_code
strerror_r(status_code error, char* buffer, size_t size)
{
	const char* message = error_description(error);
	// A null buffer is accepted only together with size 0, where strlcpy() stores nothing.
	if (message == NULL || (buffer == NULL && size > 0))
		return STATUS_INVALID_ARGUMENT;
	strlcpy(buffer, message, size);
	return STATUS_OK;
}


// The locale is ignored, as the messages exist in one language; the result follows the same rules
// as that of strerror().
extern "C" char*
strerror_l(status_code error, void* locale)
{
	return strerror(error);
}
