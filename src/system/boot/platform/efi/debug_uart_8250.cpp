// The 8250-compatible UART, as found at I/O port 0x3f8 of a PC.

#include "debug_uart.h"

#include <new>

namespace {

enum {
	kData = 0,				// divisor low byte while the latch is set
	kInterruptEnable = 1,	// divisor high byte while the latch is set
	kFifoControl = 2,
	kLineControl = 3,
	kModemControl = 4,
	kLineStatus = 5,
};

const uint8 kLineControl8N1 = 0x03;
const uint8 kLineControlDivisorLatch = 0x80;
const uint8 kModemControlDTRAndRTS = 0x03;
const uint8 kLineStatusDataReady = 0x01;
const uint8 kLineStatusTransmitterEmpty = 0x40;

alignas(DebugUART8250) char sUARTStorage[sizeof(DebugUART8250)];

}	// namespace


DebugUART8250::DebugUART8250(addr_t base, int64 clock)
	:
	DebugUART(base, clock)
{
}


void
DebugUART8250::InitPort(uint32 baud)
{
	Disable();

	uint16 divisor = fClock / (16 * baud);
	Out8(kLineControl, kLineControl8N1);
	Out8(kInterruptEnable, 0);
	Out8(kFifoControl, 0);
	Out8(kModemControl, kModemControlDTRAndRTS);

	Out8(kLineControl, In8(kLineControl) | kLineControlDivisorLatch);
	Out8(kData, divisor & 0xff);
	Out8(kInterruptEnable, divisor >> 8);
	Out8(kLineControl, In8(kLineControl) & ~kLineControlDivisorLatch);

	Enable();
}


int
DebugUART8250::PutChar(char c)
{
	while ((In8(kLineStatus) & kLineStatusTransmitterEmpty) == 0)
		Barrier();
	Out8(kData, c);
	return 0;
}


int
DebugUART8250::GetChar(bool wait)
{
	if (wait) {
		while ((In8(kLineStatus) & kLineStatusDataReady) == 0)
			Barrier();
	} else if ((In8(kLineStatus) & kLineStatusDataReady) == 0)
		return -1;
	return In8(kData);
}


void
DebugUART8250::FlushTx()
{
	while ((In8(kLineStatus) & kLineStatusTransmitterEmpty) == 0)
		Barrier();
}


void
DebugUART8250::FlushRx()
{
	while ((In8(kLineStatus) & kLineStatusDataReady) != 0)
		In8(kData);
}


// Static storage: the UART is needed before the heap exists and after the
// firmware is gone.
DebugUART8250*
arch_get_uart_8250(addr_t base, int64 clock)
{
	return new(sUARTStorage) DebugUART8250(base, clock);
}
