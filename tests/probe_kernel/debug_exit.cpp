/*
 * Writes one of two result bytes to a port, then halts with interrupts off.
 */
#include "debug_exit.h"

#include <efi/arch/x86_64/port_io.h>

static const uint16 kDebugExitPort = 0xf4;
static const uint8 kPassed = 0x10;
static const uint8 kFailed = 0x11;


void
debug_exit(bool passed)
{
	outb(kDebugExitPort, passed ? kPassed : kFailed);
	for (;;)
		__asm__ volatile("cli; hlt");
}
