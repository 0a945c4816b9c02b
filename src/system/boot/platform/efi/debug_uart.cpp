// Register access of the debug UARTs.

#include "debug_uart.h"

#include "arch/x86_64/port_io.h"

static const addr_t kLastIOPort = 0xffff;


DebugUART::DebugUART(addr_t base, int64 clock)
	:
	fBase(base),
	fClock(clock),
	fEnabled(true)
{
}


void
DebugUART::Out8(int reg, uint8 value)
{
	addr_t address = fBase + reg;
	// Base 0x3f8 with register 3 gives 0x3fb, hence a port write.
	if (address <= kLastIOPort)
		outb(address, value);
	else
		*(volatile uint8*)address = value;
}


uint8
DebugUART::In8(int reg)
{
	addr_t address = fBase + reg;
	if (address <= kLastIOPort)
		return inb(address);
	// Volatile forces a fresh load on each call, so loops polling the line status can see it
	// change.
	return *(volatile uint8*)address;
}
