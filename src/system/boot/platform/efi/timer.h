#ifndef KELVO_EFI_TIMER_H
#define KELVO_EFI_TIMER_H

// The time base: the time-stamp counter's rate, measured against the PIT
// or read from a hypervisor, and the HPET's registers. system_time() and
// spin() read only the TSC, so they work after ExitBootServices too.
// timer_init() is declared with the other start-up services in
// efi_platform.h.

#include <generic/cpu_id.h>
#include <system/defs.h>

// Microseconds per TSC tick, a fraction with 32 fractional bits; 0 until
// the TSC is calibrated.
extern uint32 gTimeConversionFactor;

// Microseconds by the TSC; 0 until the TSC is calibrated.
int64 system_time();

// Busy-waits until system_time() has advanced by at least microseconds;
// returns at once while the TSC is not calibrated.
void spin(int64 microseconds);

// The TSC, read after a serialising CPUID (cpu_id()): what unprivileged
// code may run as well.
uint64 read_time_stamp();

// What the calibration reads and writes of the machine.
class TimerHardware {
public:
	// the registers EAX, EBX, ECX and EDX of CPUID leaf
	virtual void Cpuid(uint32 leaf, uint32 registers[4]) = 0;
	// the TSC, read after a serialising CPUID
	virtual uint64 ReadTimeStamp() = 0;
	virtual uint8 ReadPort(uint16 port) = 0;
	virtual void WritePort(uint16 port, uint8 value) = 0;
};

// The processor itself, with its I/O ports: only in the EFI image, since a
// host process may not touch the ports; the host tests supply a simulated
// machine instead.
TimerHardware& timer_hardware();

// Sets gTimeConversionFactor and the kernel arguments' conversion factor
// and clock speed, measuring against PIT channel (0 to 2). A PIT that does
// not count leaves the TSC uncalibrated, with a log line.
void determine_cpu_conversion_factor(TimerHardware& hardware, uint8 channel);

// Looks up the ACPI HPET table and records the registers' address in the
// kernel arguments, or clears it.
void hpet_init();

#endif
