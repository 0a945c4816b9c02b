// The simulated machine of the TSC calibration.

#include "simulated_timer.h"

#include <string.h>

namespace {

const uint16 kCommandPort = 0x43;
const uint16 kGatePort = 0x61;

}	// namespace


SimulatedTimer::SimulatedTimer(uint64 tscPerPitTick)
	:
	hypervisor(false),
	hypervisorMaxLeaf(0),
	hypervisorKHz(0),
	stuck(false),
	disturbedMask(0),
	disturbFirstOfPairs(false),
	gate(0x63),
	gateWrites(0),
	fTscPerPitTick(tscPerPitTick),
	fTime(0),
	fLoadTime(0),
	fLatched(0xffff),
	fReadHigh(false),
	fLowLoaded(false),
	fStamps(0),
	fStart(0)
{
	memset(gateValues, 0, sizeof(gateValues));
}


void
SimulatedTimer::Cpuid(uint32 leaf, uint32 registers[4])
{
	memset(registers, 0, 4 * sizeof(uint32));
	// Index 2 is ECX, whose bit 31 in leaf 1 tells a guest that a hypervisor is present.
	if (leaf == 1 && hypervisor)
		registers[2] = 1u << 31;
	else if (leaf == 0x40000000)
		registers[0] = hypervisorMaxLeaf;
	else if (leaf == 0x40000010)
		registers[0] = hypervisorKHz;
}


uint64
SimulatedTimer::ReadTimeStamp()
{
	uint64 stamp = fTime * fTscPerPitTick;
	// Taken before fStamps goes up, so stamps 0 and 1 both belong to measurement 0, stamps 2 and 3
	// to measurement 1.
	uint64 measurement = fStamps / 2;
	if (fStamps++ % 2 == 0) {
		fStart = stamp;
		return stamp;
	}
	if ((measurement < 64 && (disturbedMask >> measurement & 1) != 0)
		|| (disturbFirstOfPairs && measurement % 2 == 0)) {
		// Only the closing stamp is moved: a pair 50000 cycles apart reads as 55000. fTime stays
		// as it is, so the next measurement starts undisturbed.
		stamp += (stamp - fStart) / 10;
	}
	return stamp;
}


uint8
SimulatedTimer::ReadPort(uint16 port)
{
	fTime++;
	if (port == kGatePort)
		return gate;
	// A 16-bit count passes through an 8-bit port in two reads, low byte first; a latch command
	// starts the pair over.
	uint8 value = fReadHigh ? fLatched >> 8 : fLatched & 0xff;
	fReadHigh = !fReadHigh;
	return value;
}


// The command port sets a mode (loading follows, low byte first) or
// latches the count; the channel's port takes the count to load.
void
SimulatedTimer::WritePort(uint16 port, uint8 value)
{
	fTime++;
	if (port == kGatePort) {
		if (gateWrites < 2)
			gateValues[gateWrites] = value;
		gateWrites++;
		gate = value;
	} else if (port == kCommandPort && (value & 0x30) == 0x30) {
		fLowLoaded = false;
	} else if (port == kCommandPort) {
		// Counting down starts at 0xffff whatever bytes were loaded. This write has already
		// advanced fTime, so a latch right after loading gives 0xfffe.
		fLatched = stuck ? 0xffff : (uint16)(0xffff - (fTime - fLoadTime));
		fReadHigh = false;
	} else if (!fLowLoaded) {
		// The count starts with the second byte, not here.
		fLowLoaded = true;
	} else
		fLoadTime = fTime;
}


TimerHardware&
timer_hardware()
{
	static SimulatedTimer sMachine(1);
	sMachine.hypervisor = true;
	sMachine.hypervisorMaxLeaf = 0x40000010;
	sMachine.hypervisorKHz = 1000000;
	return sMachine;
}
