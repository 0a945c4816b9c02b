// panic(): the message on the console, then the machine waits for good.

#include <stdarg.h>
#include <stdio.h>

#include <boot/platform.h>

#include "efi_platform.h"

static const UINTN kPanicStall = 1000000;


// The message goes to the console only; the log and the serial line do not
// get it.
extern "C" void
panic(const char* format, ...)
{
	platform_switch_to_text_mode();
	printf("*** PANIC ***\n");

	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);

	for (;;)
		kBootServices->Stall(kPanicStall);
}
