// Saving the previous session's syslog to a file of a writable volume.

#include "syslog_saving.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <boot/vfs.h>

#include "syslog_buffer.h"

// Saves the log by probing the directory for a free name, creating that file and writing the
// ring's runs to it in one call. No intermediate buffer is needed, even when the log wraps.
static const int32 kMaxSyslogFiles = 99;


static bool
find_unused_name(Directory* directory, char* name, size_t nameSize)
{
	for (int32 i = 0; i < kMaxSyslogFiles; i++) {
		snprintf(name, nameSize, "SYSLOG%02d.TXT", (int)i);
		// Links are not followed, so a link whose target is missing still counts as a used name.
		Node* node = directory->Lookup(name, false);
		if (node == NULL)
			return true;
		node->Release();
	}
	return false;
}


status_code
save_syslog(Directory* directory, const SyslogRingBuffer& syslog)
{
	// The longest name, such as SYSLOG98.TXT, takes 13 bytes with its terminator.
	char name[16];
	if (!find_unused_name(directory, name, sizeof(name))) {
		printf("Failed to find an unused name for the syslog file!\n");
		return STATUS_NAME_IN_USE;
	}

	printf("Writing syslog to file \"%s\" ...\n", name);
	// O_EXCL makes the open fail rather than reuse an existing file.
	int fd = open_from(directory, name, O_RDWR | O_CREAT | O_EXCL, 0644);
	if (fd < 0) {
		printf("Failed to create syslog file!\n");
		return fd;
	}

	iovec runs[2];
	int32 runCount = syslog.GetRuns(runs);
	ssize_t written = writev(fd, runs, runCount);
	status_code status = STATUS_OK;
	if (written < 0 || (size_t)written != syslog.Readable()) {
		printf("Failed to write to the syslog file \"%s\"!\n", name);
		status = written < 0 ? errno : STATUS_IO_ERROR;
	} else
		printf("Successfully wrote syslog file.\n");

	close(fd);
	return status;
}
