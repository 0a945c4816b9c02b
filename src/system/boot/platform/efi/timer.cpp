// The time base: the time-stamp counter's rate and the HPET; and the
// firmware's clock.

#include "timer.h"

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

#include "acpi.h"
#include "efi_platform.h"
#include "mmu.h"

uint32 gTimeConversionFactor = 0;

namespace {

const uint64 kPITFrequency = 1193181;
const uint16 kPITCommandPort = 0x43;
const uint16 kPITChannelPort = 0x40;
// bit 0 opens channel 2's gate, bit 1 routes it to the speaker
const uint16 kPITGatePort = 0x61;
const uint8 kPITGate = 0x01;
const uint8 kPITSpeaker = 0x02;
// mode 0, low byte then high byte
const uint8 kPITModeZero = 0x30;

const uint32 kCpuidFeatures = 1;
const uint32 kHypervisorPresent = 1u << 31;
const uint32 kHypervisorLeaves = 0x40000000;
const uint32 kHypervisorTiming = 0x40000010;

const int32 kMaxCalibrationAttempts = 20;
// The PIT runs down the span of one measurement in about 28 ms; a counter
// still not there after this many reads (seconds on any machine) does not
// count at all.
const uint32 kMaxPITReads = 1u << 22;

const size_t kHPETAddressOffset = 44;

enum { EAX, EBX, ECX, EDX };


struct calibration_sample {
	uint64 timeStampTicks;
	uint64 pitTicks;
	double ratio;
};


// numerator / divisor bit by bit: the loader does not link the compiler's
// 128-bit division helper
unsigned __int128
divide(unsigned __int128 numerator, unsigned __int128 divisor)
{
	unsigned __int128 quotient = 0;
	unsigned __int128 remainder = 0;
	for (int bit = 127; bit >= 0; bit--) {
		remainder = remainder << 1 | ((numerator >> bit) & 1);
		if (remainder >= divisor) {
			remainder -= divisor;
			quotient |= (unsigned __int128)1 << bit;
		}
	}
	return quotient;
}


void
set_conversion_factor(uint32 factor, uint64 clockSpeed)
{
	gTimeConversionFactor = factor;
	gKernelArgs.time_conversion_factor = factor;
	gKernelArgs.cpu_clock_speed = clockSpeed;
}


// A hypervisor may state the TSC's rate; a rate of 0 states nothing.
bool
read_hypervisor_frequency(TimerHardware& hardware)
{
	uint32 registers[4];
	hardware.Cpuid(kCpuidFeatures, registers);
	if ((registers[ECX] & kHypervisorPresent) == 0)
		return false;
	hardware.Cpuid(kHypervisorLeaves, registers);
	if (registers[EAX] < kHypervisorTiming)
		return false;
	hardware.Cpuid(kHypervisorTiming, registers);
	uint64 kHz = registers[EAX];
	if (kHz == 0)
		return false;

	set_conversion_factor((uint32)((1000ULL << 32) / kHz), kHz * 1000);
	dprintf("TSC frequency read from hypervisor CPUID leaf\n");
	return true;
}


uint16
read_pit_count(TimerHardware& hardware, uint8 channel)
{
	hardware.WritePort(kPITCommandPort, channel << 6);
	uint8 low = hardware.ReadPort(kPITChannelPort + channel);
	uint8 high = hardware.ReadPort(kPITChannelPort + channel);
	return (uint16)(high << 8 | low);
}


// Reads the counter until its high byte is at most the given one (or, with
// exact, equals it); false when the counter never gets there.
bool
wait_for_pit(TimerHardware& hardware, uint8 channel, uint8 highByte,
	bool exact, uint16* _count)
{
	for (uint32 reads = 0; reads < kMaxPITReads; reads++) {
		uint16 count = read_pit_count(hardware, channel);
		uint8 high = count >> 8;
		if (exact ? high == highByte : high <= highByte) {
			*_count = count;
			return true;
		}
	}
	return false;
}


// One measurement: the TSC ticks while the PIT, loaded with 0xffff, counts
// down to targetHighByte.
bool
calibration_loop(TimerHardware& hardware, uint8 targetHighByte, uint8 channel,
	calibration_sample* sample)
{
	hardware.WritePort(kPITCommandPort, channel << 6 | kPITModeZero);
	hardware.WritePort(kPITChannelPort + channel, 0xff);
	hardware.WritePort(kPITChannelPort + channel, 0xff);

	uint16 first;
	if (!wait_for_pit(hardware, channel, 0xff, true, &first))
		return false;
	uint64 start = hardware.ReadTimeStamp();
	uint16 last;
	if (!wait_for_pit(hardware, channel, targetHighByte, false, &last))
		return false;
	uint64 end = hardware.ReadTimeStamp();

	sample->timeStampTicks = end - start;
	sample->pitTicks = (0xff00 | (first & 0xff)) - last;
	if (sample->timeStampTicks == 0)
		return false;
	sample->ratio = (double)sample->timeStampTicks / sample->pitTicks;
	return true;
}


// Measures to firstTarget and secondTarget until the two rates agree within
// 1 %, at most kMaxCalibrationAttempts times; the last second measurement
// is kept either way.
bool
calibrate_until_stable(TimerHardware& hardware, uint8 channel,
	uint8 firstTarget, uint8 secondTarget, calibration_sample* last,
	int32* _attempts)
{
	for (int32 attempt = 1; ; attempt++) {
		calibration_sample first;
		if (!calibration_loop(hardware, firstTarget, channel, &first)
			|| !calibration_loop(hardware, secondTarget, channel, last)) {
			return false;
		}
		double agreement = first.ratio / last->ratio;
		if ((agreement >= 0.99 && agreement <= 1.01)
			|| attempt == kMaxCalibrationAttempts) {
			*_attempts = attempt;
			return true;
		}
	}
}


bool
measure_against_pit(TimerHardware& hardware, uint8 channel)
{
	calibration_sample sample;
	int32 quickAttempts;
	int32 slowAttempts;
	if (!calibrate_until_stable(hardware, channel, 0xe0, 0xc0, &sample,
			&quickAttempts)
		|| !calibrate_until_stable(hardware, channel, 0xc0, 0x80, &sample,
			&slowAttempts)) {
		return false;
	}

	uint32 factor = (uint32)divide(
		(unsigned __int128)(1000000 * sample.pitTicks) << 32,
		(unsigned __int128)sample.timeStampTicks * kPITFrequency);
	set_conversion_factor(factor,
		sample.timeStampTicks * kPITFrequency / sample.pitTicks);
	if (quickAttempts > 1) {
		dprintf("needed %u quick samples for TSC calibration\n",
			(unsigned)quickAttempts);
	}
	if (slowAttempts > 1) {
		dprintf("needed %u slow samples for TSC calibration\n",
			(unsigned)slowAttempts);
	}
	return true;
}


void
set_pit_gate(TimerHardware& hardware, bool open)
{
	uint8 value = hardware.ReadPort(kPITGatePort);
	if (open)
		value = (value & ~kPITSpeaker) | kPITGate;
	else
		value &= ~kPITGate;
	hardware.WritePort(kPITGatePort, value);
}

}	// namespace


uint64
read_time_stamp()
{
	uint32 registers[4];
	cpu_id(0, registers);
	uint32 low;
	uint32 high;
	__asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
	return (uint64)high << 32 | low;
}


void
determine_cpu_conversion_factor(TimerHardware& hardware, uint8 channel)
{
	if (read_hypervisor_frequency(hardware))
		return;

	if (channel == 2)
		set_pit_gate(hardware, true);
	if (!measure_against_pit(hardware, channel))
		dprintf("timer: the PIT does not count; the TSC is not calibrated\n");
	if (channel == 2)
		set_pit_gate(hardware, false);
}


void
hpet_init()
{
	gKernelArgs.hpet_physical = 0;
	gKernelArgs.hpet = NULL;

	acpi_descriptor_header* table = acpi_find_table("HPET");
	if (table == NULL)
		return;
	uint64 address;
	if (table->length < kHPETAddressOffset + sizeof(address)) {
		dprintf("timer: HPET table of %u bytes holds no address\n",
			(unsigned)table->length);
		return;
	}
	memcpy(&address, (uint8*)table + kHPETAddressOffset, sizeof(address));

	uint32 physical = (uint32)address;
	uint64 mapped = mmu_map_physical_memory(physical, 4096, 0);
	if ((int64)mapped < 0) {
		dprintf("timer: the HPET registers at %#x could not be recorded\n",
			(unsigned)physical);
		return;
	}
	gKernelArgs.hpet_physical = physical;
	gKernelArgs.hpet = (void*)(addr_t)mapped;
}


void
timer_init()
{
	determine_cpu_conversion_factor(timer_hardware(), 2);
	hpet_init();
}


int64
system_time()
{
	uint64 timeStamp = read_time_stamp();
	uint64 factor = gTimeConversionFactor;
	return (int64)((timeStamp >> 32) * factor
		+ (((timeStamp & 0xffffffff) * factor) >> 32));
}


void
spin(int64 microseconds)
{
	if (gTimeConversionFactor == 0)
		return;
	int64 start = system_time();
	while (system_time() - start < microseconds)
		__asm__ volatile("pause");
}


// The runtime service reads the real-time clock, which keeps the time of
// day where the machine is; its time-zone field is left aside.
status_code
platform_get_current_time(platform_time* time)
{
	if (kRuntimeServices == NULL || kRuntimeServices->GetTime == NULL)
		return STATUS_UNSUPPORTED;
	EFI_TIME now;
	if (kRuntimeServices->GetTime(&now, NULL) != EFI_SUCCESS)
		return STATUS_UNSUPPORTED;

	time->year = now.Year;
	time->month = now.Month;
	time->day = now.Day;
	time->hour = now.Hour;
	time->minute = now.Minute;
	time->second = now.Second;
	time->nanosecond = now.Nanosecond;
	return STATUS_OK;
}
