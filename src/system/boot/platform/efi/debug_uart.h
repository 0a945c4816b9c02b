#ifndef KELVO_EFI_DEBUG_UART_H
#define KELVO_EFI_DEBUG_UART_H

// UARTs for the debug log, programmed without the firmware. A UART's
// registers are I/O ports when base + register fits in the 16-bit port
// space, memory-mapped bytes otherwise.

#include <system/defs.h>

class DebugUART {
public:
	DebugUART(addr_t base, int64 clock);

	virtual void InitEarly() {}
	virtual void Init() {}
	virtual void InitPort(uint32 baud) {}

	virtual void Enable() { fEnabled = true; }
	virtual void Disable() { fEnabled = false; }

	virtual int PutChar(char c) = 0;
	virtual int GetChar(bool wait) = 0;

	virtual void FlushTx() = 0;
	virtual void FlushRx() = 0;

	addr_t Base() const { return fBase; }
	int64 Clock() const { return fClock; }
	bool Enabled() const { return fEnabled; }

protected:
	virtual void Out8(int reg, uint8 value);
	virtual uint8 In8(int reg);
	virtual void Barrier() {}

	addr_t fBase;
	int64 fClock;
	bool fEnabled;
};


class DebugUART8250 : public DebugUART {
public:
	DebugUART8250(addr_t base, int64 clock);

	virtual void InitPort(uint32 baud);

	virtual int PutChar(char c);
	virtual int GetChar(bool wait);

	virtual void FlushTx();
	virtual void FlushRx();
};

// The one 8250 UART of the loader, set up for the given port and input clock
// (in Hz) and enabled.
DebugUART8250* arch_get_uart_8250(addr_t base, int64 clock);

#endif
