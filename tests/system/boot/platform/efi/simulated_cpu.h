#ifndef KELVO_TEST_SIMULATED_CPU_H
#define KELVO_TEST_SIMULATED_CPU_H

// Stand-ins for the privileged end of the hand-off, which a host process
// cannot run: they record what the loader asks of the processor. The jump
// into the kernel calls the test's onEnter (in the child of EXPECT_PANIC),
// then ends the process as a panic does, with "[kernel entered]" and the
// text onEnter left in gCPU.summary as its message.

#include <efi/arch/x86_64/kernel_start.h>

struct SimulatedCPU {
	uint64 cr0;
	int32 cr0Loads;
	bool halted;

	uint64 pageRoot;
	uint64 kernelEntry;
	uint64 stackTop;
	const gdt_register* gdtRegister;
	uint64 kernelArgs;
	uint64 cpu;

	void (*onEnter)();
	char summary[1024];
};

extern SimulatedCPU gCPU;

void cpu_reset();

#endif
