// panic(), and the hand-over of the log to the kernel.

#include "debug.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <generic/debug_log.h>

#include "arch/x86_64/cpu_control.h"
#include "efi_platform.h"
#include "serial.h"
#include "syslog_buffer.h"

static const UINTN kPanicStall = 1000000;
static const size_t kSyslogBufferSize = 0x100000;

static syslog_ring_buffer* sDebugSyslogBuffer = NULL;


// Once the firmware is gone there is no console and no Stall: the message
// goes to the log and the serial line (the UART), and the processor halts.
static void
panic_without_firmware(const char* format, va_list args)
{
	char message[512];
	vsnprintf(message, sizeof(message), format, args);
	serial_init();
	serial_enable();
	dprintf("*** PANIC ***\n");
	dprintf("%s", message);
	arch_halt_forever();
}


// While the firmware is there, the message goes to the console only; the
// log and the serial line do not get it.
extern "C" void
panic(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	if (kBootServices == NULL)
		panic_without_firmware(format, args);

	platform_switch_to_text_mode();
	printf("*** PANIC ***\n");
	vprintf(format, args);
	va_end(args);

	for (;;)
		kBootServices->Stall(kPanicStall);
}


static void
write_to_syslog(const char* text, size_t length)
{
	syslog_ring_write(sDebugSyslogBuffer, text, length);
}


// A flat copy of the log, for a kernel that keeps no system log; lines of
// the rest of the hand-off do not reach it.
static void
hand_over_flat_copy()
{
	size_t length = debug_log_position();
	char* copy = (char*)kernel_args_malloc(length, 1);
	if (copy == NULL)
		return;
	memcpy(copy, platform_debug_get_log_buffer(NULL), length);
	gKernelArgs.debug_log = copy;
	gKernelArgs.debug_log_size = length;
}


void
debug_cleanup()
{
	void* memory = NULL;
	if (platform_allocate_region(&memory, kSyslogBufferSize, 0, false)
			== STATUS_OK) {
		sDebugSyslogBuffer = syslog_ring_create(memory, kSyslogBufferSize);
	}
	if (sDebugSyslogBuffer != NULL) {
		debug_log_redirect(write_to_syslog);
		gKernelArgs.debug_log = (char*)sDebugSyslogBuffer;
		gKernelArgs.debug_log_size = sDebugSyslogBuffer->header.size;
	} else
		gKernelArgs.debug_syslog_enabled = false;

	if (gKernelArgs.debug_syslog_enabled) {
		syslog_ring_clear(sDebugSyslogBuffer);
		syslog_ring_write(sDebugSyslogBuffer,
			platform_debug_get_log_buffer(NULL), debug_log_position());
		return;
	}
	hand_over_flat_copy();
}
