#ifndef KELVO_EFI_SERIAL_H
#define KELVO_EFI_SERIAL_H

// The serial line of the debug log: the firmware's serial I/O protocol while
// the firmware is there, otherwise an 8250 UART programmed directly.

#include <system/defs.h>

class DebugUART;

// the UART in use when the firmware offers no serial protocol
extern DebugUART* gUART;

void serial_init();
void serial_enable();
void serial_disable();
void serial_kernel_handoff();
void serial_putc(char c);

#endif
