// COM1 through the loader's own 8250 driver.

#include "com1.h"

#include <efi/debug_uart.h>

static const addr_t kCOM1 = 0x3f8;
static const int64 kUARTClock = 1843200;
static const uint32 kBaudRate = 115200;

// Set by com1_init(), which must run before com1_write() or com1_puts() sends anything.
static DebugUART8250* sUART;


void
com1_init()
{
	sUART = arch_get_uart_8250(kCOM1, kUARTClock);
	sUART->InitPort(kBaudRate);
}


void
com1_write(const char* text, size_t length)
{
	for (size_t i = 0; i < length; i++)
		sUART->PutChar(text[i]);
}


void
com1_puts(const char* text)
{
	size_t length = 0;
	while (text[length] != '\0')
		length++;
	// The length excludes the NUL, so the terminator is not sent.
	com1_write(text, length);
}
