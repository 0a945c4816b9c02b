#ifndef KELVO_TEST_SIMULATED_TIMER_H
#define KELVO_TEST_SIMULATED_TIMER_H

// A simulated machine for the TSC calibration: time advances by one PIT
// tick with every port access, and the TSC runs tscPerPitTick times as
// fast. A disturbed measurement ends with the TSC 10 % ahead, as if an
// interrupt had come in between: bit i of disturbedMask disturbs
// measurement i (from 0), disturbFirstOfPairs every even-numbered one. A
// stuck PIT never counts. timer_hardware(), what timer_init() calibrates
// on, is one of these with a hypervisor stating a 1 GHz TSC.

#include <efi/timer.h>

class SimulatedTimer : public TimerHardware {
public:
	SimulatedTimer(uint64 tscPerPitTick);

	virtual void Cpuid(uint32 leaf, uint32 registers[4]);
	// Stamps come in pairs, one pair per measurement.
	virtual uint64 ReadTimeStamp();
	virtual uint8 ReadPort(uint16 port);
	virtual void WritePort(uint16 port, uint8 value);

	bool hypervisor;
	uint32 hypervisorMaxLeaf;
	uint32 hypervisorKHz;
	bool stuck;
	uint64 disturbedMask;
	bool disturbFirstOfPairs;
	uint8 gate;
	int32 gateWrites;
	// the first two values written to the gate port
	uint8 gateValues[2];

private:
	uint64 fTscPerPitTick;
	uint64 fTime;
	uint64 fLoadTime;
	uint16 fLatched;
	bool fReadHigh;
	bool fLowLoaded;
	uint64 fStamps;
	uint64 fStart;
};

#endif
