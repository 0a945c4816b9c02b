// The TSC calibration against a simulated PIT and hypervisor, and the TSC
// clock it sets up.

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/timer.h>
#include <generic/debug_log.h>

#include "simulated_timer.h"
#include "test.h"

namespace {

// Clears the factor in both places it is kept, and the clock speed, so that a value left by an
// earlier calibration cannot satisfy a later check. The stuck PIT test relies on this: it expects
// zeros afterwards.
void
reset_time_base()
{
	gTimeConversionFactor = 0;
	gKernelArgs.time_conversion_factor = 0;
	gKernelArgs.cpu_clock_speed = 0;
}


// Searches only what was logged from position on. Take position from debug_log_position() before
// calibrating, or a line from an earlier case in the loop would match.
bool
logged(size_t position, const char* text)
{
	return strstr(platform_debug_get_log_buffer(NULL) + position, text)
		!= NULL;
}

// Calibrates from scratch; the factor and the clock speed must be these.
void
calibrate_and_expect(SimulatedTimer& timer, uint32 factor, uint64 clockSpeed)
{
	reset_time_base();
	determine_cpu_conversion_factor(timer, 2);
	EXPECT_EQ(gTimeConversionFactor, factor);
	EXPECT_EQ(gKernelArgs.time_conversion_factor, factor);
	EXPECT_EQ(gKernelArgs.cpu_clock_speed, clockSpeed);
}

}	// namespace


TEST(EFITimer, TakesTheHypervisorsFrequency)
{
	// The factor is microseconds per TSC tick scaled by 2^32, rounded down: at 2000000 kHz,
	// 4294967296 / 2000 gives 2147483. Maximum leaf 0x4000000f is one short of 0x40000010, so that
	// case falls back to the PIT: 2000 ticks times 1193181 Hz is 2386362000.
	struct {
		const char* name;
		uint32 maxLeaf;
		uint32 kHz;
		uint32 factor;
		uint64 clockSpeed;
	} const kCases[] = {
		{ "2 GHz", 0x40000010, 2000000, 2147483, 2000000000 },
		{ "a later maximum leaf", 0x40000100, 3000000, 1431655, 3000000000 },
		// the PIT's measurement (2000 TSC ticks per PIT tick) instead
		{ "no timing leaf", 0x4000000f, 2000000, 1799797, 2386362000 },
		{ "a rate of 0", 0x40000010, 0, 1799797, 2386362000 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		SimulatedTimer timer(2000);
		timer.hypervisor = true;
		timer.hypervisorMaxLeaf = kCases[i].maxLeaf;
		timer.hypervisorKHz = kCases[i].kHz;
		size_t position = debug_log_position();
		calibrate_and_expect(timer, kCases[i].factor, kCases[i].clockSpeed);
		// The PIT's factor doubles as the marker for the fallback, so a new leaf case must not use
		// a rate that yields 1799797.
		bool fromLeaf = kCases[i].factor != 1799797;
		EXPECT_EQ(logged(position,
			"TSC frequency read from hypervisor CPUID leaf\n"), fromLeaf);
		// the PIT's gate is left alone unless the PIT is used
		EXPECT_EQ(timer.gateWrites, fromLeaf ? 0 : 2);
	}
}


TEST(EFITimer, MeasuresAgainstThePIT)
{
	// A NULL line means that stage must not log a sample count at all. The disturbed cases expect
	// the same factor as the undisturbed one, so a rejected pair must not leak into the result.
	struct {
		const char* name;
		uint64 tscPerPitTick;
		uint64 disturbedMask;
		bool disturbFirstOfPairs;
		uint32 factor;
		uint64 clockSpeed;
		const char* quickLine;
		const char* slowLine;
	} const kCases[] = {
		{ "agreeing at once", 2000, 0, false, 1799797, 2386362000, NULL, NULL },
		{ "a slow TSC", 3, 0, false, 1199864702, 3579543, NULL, NULL },
		{ "a quick pair that disagrees", 2000, 0x1, false, 1799797, 2386362000,
			"needed 2 quick samples for TSC calibration\n", NULL },
		{ "a slow pair that disagrees", 2000, 0x4, false, 1799797, 2386362000,
			NULL, "needed 2 slow samples for TSC calibration\n" },
		// the last measurement counts
		{ "never agreeing", 2000, 0, true, 1799797, 2386362000,
			"needed 20 quick samples for TSC calibration\n",
			"needed 20 slow samples for TSC calibration\n" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		SimulatedTimer timer(kCases[i].tscPerPitTick);
		timer.disturbedMask = kCases[i].disturbedMask;
		timer.disturbFirstOfPairs = kCases[i].disturbFirstOfPairs;
		size_t position = debug_log_position();
		calibrate_and_expect(timer, kCases[i].factor, kCases[i].clockSpeed);
		EXPECT_EQ(logged(position, "quick samples"),
			kCases[i].quickLine != NULL);
		EXPECT_EQ(logged(position, "slow samples"), kCases[i].slowLine != NULL);
		// The guard keeps NULL from reaching strstr(); absence was already checked above.
		if (kCases[i].quickLine != NULL)
			EXPECT_TRUE(logged(position, kCases[i].quickLine));
		if (kCases[i].slowLine != NULL)
			EXPECT_TRUE(logged(position, kCases[i].slowLine));

		// channel 2's gate opened without the speaker, then closed
		ASSERT_EQ(timer.gateWrites, 2);
		// Bit 0 is the gate and bit 1 the speaker: 0x61 sets only the first of them, 0x60 neither.
		EXPECT_EQ(timer.gateValues[0], 0x61);
		EXPECT_EQ(timer.gateValues[1], 0x60);
	}
}


TEST(EFITimer, AStuckPITLeavesTheTSCUncalibrated)
{
	reset_time_base();
	SimulatedTimer timer(2000);
	timer.stuck = true;
	size_t position = debug_log_position();
	determine_cpu_conversion_factor(timer, 2);
	EXPECT_EQ(gTimeConversionFactor, 0);
	EXPECT_EQ(gKernelArgs.cpu_clock_speed, 0);
	EXPECT_TRUE(logged(position,
		"timer: the PIT does not count; the TSC is not calibrated\n"));
	// As many writes as in a measurement that succeeds: giving up must not skip closing the gate.
	EXPECT_EQ(timer.gateWrites, 2);

	// an uncalibrated clock stands still, and waiting on it returns
	EXPECT_EQ(system_time(), 0);
	// No expectation follows because returning is the check; a wait for the stopped clock to
	// advance would hang here.
	spin(1000000);
}


TEST(EFITimer, SpinWaitsByTheTSC)
{
	reset_time_base();
	EXPECT_EQ(system_time(), 0);

	SimulatedTimer timer(1);
	timer.hypervisor = true;
	timer.hypervisorMaxLeaf = 0x40000010;
	timer.hypervisorKHz = 1000000;
	determine_cpu_conversion_factor(timer, 2);
	// At 1 GHz a microsecond is 1000 ticks: 4294967296 / 1000, rounded down.
	ASSERT_EQ(gTimeConversionFactor, 4294967);

	int64 start = system_time();
	EXPECT_GT(start, 0);
	spin(0);
	spin(2000);
	EXPECT_GE(system_time() - start, 2000);
	// Leaves no calibrated clock behind for whatever runs next in this process.
	reset_time_base();
}
