// The stand-ins of the privileged hand-off operations.

#include "simulated_cpu.h"

#include <string.h>

#include <efi/arch/x86_64/cpu_control.h>
#include <generic/debug_log.h>
#include <host/process.h>

SimulatedCPU gCPU;


void
cpu_reset()
{
	memset(&gCPU, 0, sizeof(gCPU));
}


extern "C" void
arch_load_cr0(uint64 value)
{
	gCPU.cr0 = value;
	gCPU.cr0Loads++;
}


// In a panic's child the log tail is the message: after the hand-off the
// panic text goes to the log.
extern "C" void
arch_halt_forever()
{
	gCPU.halted = true;
	if (gHostPanicCaptureFd >= 0) {
		host_write_string(gHostPanicCaptureFd, "[halted]\n");
		host_exit(2);
	}
	host_exit(1);
}


extern "C" void
arch_enter_kernel(uint64 pageRoot, uint64 kernelEntry, uint64 stackTop,
	const gdt_register* gdtRegister, uint64 kernelArgs, uint64 cpu)
{
	gCPU.pageRoot = pageRoot;
	gCPU.kernelEntry = kernelEntry;
	gCPU.stackTop = stackTop;
	gCPU.gdtRegister = gdtRegister;
	gCPU.kernelArgs = kernelArgs;
	gCPU.cpu = cpu;
	if (gCPU.onEnter != NULL)
		gCPU.onEnter();
	if (gHostPanicCaptureFd >= 0) {
		host_write_string(gHostPanicCaptureFd, "[kernel entered]\n");
		host_write_string(gHostPanicCaptureFd, gCPU.summary);
		host_exit(2);
	}
	host_exit(1);
}
