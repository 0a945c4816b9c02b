// The processors the kernel is told about.

#include <boot/kernel_args.h>

#include "efi_platform.h"


// The boot processor; the others are counted by smp_init() from the ACPI
// processor table.
void
cpu_init()
{
	gKernelArgs.cpu_count = 1;
}
