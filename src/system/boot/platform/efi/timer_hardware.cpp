// The machine the TSC is calibrated on: the processor and its PIT.

#include "timer.h"

#include "arch/x86_64/port_io.h"

namespace {

class ProcessorTimerHardware : public TimerHardware {
public:
	virtual void Cpuid(uint32 leaf, uint32 registers[4])
		{ cpu_id(leaf, registers); }
	virtual uint64 ReadTimeStamp() { return read_time_stamp(); }
	virtual uint8 ReadPort(uint16 port) { return inb(port); }
	virtual void WritePort(uint16 port, uint8 value) { outb(port, value); }
};

}	// namespace


TimerHardware&
timer_hardware()
{
	static ProcessorTimerHardware sProcessor;
	return sProcessor;
}
