#ifndef KELVO_PROBE_COM1_H
#define KELVO_PROBE_COM1_H

// COM1, the 8250-compatible UART at I/O port 0x3f8: 115200 baud, 8 data
// bits, no parity, 1 stop bit, written by polling.

#include <system/defs.h>

void com1_init();
void com1_write(const char* text, size_t length);
void com1_puts(const char* text);

#endif
