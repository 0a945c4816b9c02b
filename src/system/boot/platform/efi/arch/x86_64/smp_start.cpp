// Starting the other processors: the local APIC's timer, the start-up code
// in low memory, and the INIT and STARTUP messages sent to each processor
// in turn.

#include "smp_start.h"

#include <string.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

#include <efi/efi_platform.h>
#include "kernel_start.h"
#include <efi/smp.h>
#include <efi/timer.h>
#include <generic/cpu_id.h>

namespace {

// local APIC registers
const uint32 kApicErrorStatus = 0x280;
const uint32 kApicCommandLow = 0x300;
const uint32 kApicCommandHigh = 0x310;
const uint32 kApicTimerVector = 0x320;
const uint32 kApicTimerInitialCount = 0x380;
const uint32 kApicTimerCurrentCount = 0x390;
const uint32 kApicTimerDivide = 0x3e0;

const uint32 kTimerVectorMask = 0xff;
const uint32 kTimerDeliveryStatus = 1 << 12;
const uint32 kTimerModeMask = 3 << 17;
const uint32 kTimerMasked = 1 << 16;
const uint32 kTimerDivideMask = 0xf;
const uint32 kTimerDivideBy1 = 0xb;
const uint32 kTimerCalibrationInstructions = 0x271000;

const uint32 kCommandDeliveryStatus = 1 << 12;
const uint32 kCommandInitAssert = 0xc500;	// INIT, level assert, level
const uint32 kCommandInitDeassert = 0x8500;	// INIT, level de-assert, level
const uint32 kCommandStartup = 0x600;		// STARTUP; the vector is the page
const uint32 kCommandHighKept = 0x00ffffff;
const uint32 kCommandInitKept = 0xfff00000;
const uint32 kCommandStartupKept = 0xfff0f800;

// an APIC version with any of these bits set is integrated in the processor
const uint32 kIntegratedApicVersion = 0xf0;

// how long a message may take to be delivered, and a processor to start
const int64 kDeliveryTimeout = 10000;
const int64 kStartTimeout = 2000000;
const int64 kPollInterval = 1000;

// the start-up code's pages: the code, then its argument block
const uint32 kTrampolineLimit = 0xfffff;
const UINTN kTrampolinePages = 2;

addr_t sTrampolineCode = 0;
addr_t sTrampolineArgs = 0;
bool sHasTrampoline = false;


uint32
cpuid_register(uint32 leaf, int index)
{
	uint32 registers[4];
	cpu_id(leaf, registers);
	return registers[index];
}


volatile uint32*
apic_register(uint32 offset)
{
	return (volatile uint32*)(addr_t)(gKernelArgs.apic_physical + offset);
}


uint32
apic_read(uint32 offset)
{
	return *apic_register(offset);
}


void
apic_write(uint32 offset, uint32 value)
{
	*apic_register(offset) = value;
}


// Waits for the condition to hold, polling every interval, for at most
// timeout microseconds; false when it never did.
template<typename Condition>
bool
wait_until(Condition condition, int64 timeout, int64 interval)
{
	for (int64 waited = 0; !condition(); waited += interval) {
		if (waited >= timeout)
			return false;
		spin(interval);
	}
	return true;
}


bool
wait_for_delivery()
{
	if (wait_until([] {
				return (apic_read(kApicCommandLow) & kCommandDeliveryStatus)
					== 0;
			}, kDeliveryTimeout, 10)) {
		return true;
	}
	dprintf("smp: an interprocessor message was not delivered\n");
	return false;
}


void
send_command(uint32 apicId, uint32 command, uint32 kept)
{
	apic_write(kApicCommandHigh,
		(apic_read(kApicCommandHigh) & kCommandHighKept) | (apicId << 24));
	apic_write(kApicCommandLow,
		(apic_read(kApicCommandLow) & kept) | command);
}


void
clear_error_status()
{
	apic_write(kApicErrorStatus, 0);
	apic_read(kApicErrorStatus);
}


// INIT, asserted and de-asserted: the processor resets and waits for a
// STARTUP message.
void
send_init(uint32 apicId)
{
	send_command(apicId, kCommandInitAssert, kCommandInitKept);
	wait_for_delivery();
	send_command(apicId, kCommandInitDeassert, kCommandInitKept);
	wait_for_delivery();
}


// Whether the processor came up and read its block.
bool
start_cpu(uint32 apicId, uint32 apicVersion)
{
	bool integrated = (apicVersion & kIntegratedApicVersion) != 0;
	if (integrated)
		clear_error_status();

	send_init(apicId);
	spin(10000);

	if (integrated) {
		uint32 startup = kCommandStartup | (uint32)(sTrampolineCode >> 12);
		for (int i = 0; i < 2; i++) {
			clear_error_status();
			send_command(apicId, startup, kCommandStartupKept);
			spin(200);
			wait_for_delivery();
		}
	}

	return wait_until([] { return get_sentinel(sTrampolineArgs) == 0; },
		kStartTimeout, kPollInterval);
}

}	// namespace


void
copy_trampoline_code(addr_t code)
{
	memcpy((void*)code, smp_trampoline, smp_trampoline_end - smp_trampoline);
}


void
prepare_trampoline_args(addr_t code, addr_t args, uint32 pageRoot,
	uint64 kernelEntry, uint64 kernelArgs, uint32 cpu)
{
	trampoline_args* block = (trampoline_args*)args;
	memset(block, 0, sizeof(*block));
	block->code = (uint32)code;
	block->gdt32_register = (uint32)(args
		+ __builtin_offsetof(trampoline_args, gdt32_limit));
	block->page_root = pageRoot;
	block->long_gdt_register = (uint32)(addr_t)gLongGDTR;
	block->kernel_entry = kernelEntry;
	block->kernel_args = kernelArgs;
	block->cpu = cpu;
	const addr_range& stack = gKernelArgs.cpu_kernel_stacks[cpu];
	block->stack_top = stack.start + stack.size;
	block->sentinel = 1;
	block->gdt32_limit = sizeof(block->gdt32) - 1;
	block->gdt32_base = (uint32)(args
		+ __builtin_offsetof(trampoline_args, gdt32));
	block->gdt32[1] = TRAMPOLINE_GDT_CODE;
	block->gdt32[2] = TRAMPOLINE_GDT_DATA;

	uint32 address = (uint32)args;
	memcpy((uint8*)code + TRAMPOLINE_ARGS_IMMEDIATE, &address,
		sizeof(address));
	// the block and the code must be in memory before the processor is
	// told to start
	__asm__ volatile("mfence" : : : "memory");
}


uint64
get_sentinel(addr_t args)
{
	return ((volatile trampoline_args*)args)->sentinel;
}


void
execute_n_instructions(uint32 n)
{
	for (uint32 round = n / 16; round > 0; round--) {
		__asm__ volatile(
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax\n\t"
			"xorl %%eax, %%eax\n\txorl %%eax, %%eax"
			: : : "eax");
	}
}


uint32
arch_smp_boot_apic_id()
{
	return cpuid_register(1, 1) >> 24;
}


bool
arch_smp_has_apic()
{
	return (cpuid_register(1, 3) & (1 << 9)) != 0;
}


bool
arch_smp_has_x2apic()
{
	return (cpuid_register(1, 2) & (1 << 21)) != 0;
}


bool
arch_smp_has_smep_or_smap()
{
	if (cpuid_register(0, 0) < 7)
		return false;
	return (cpuid_register(7, 1) & ((1 << 7) | (1 << 20))) != 0;
}


void
arch_smp_init_apic_timer()
{
	uint32 vector = apic_read(kApicTimerVector);
	vector &= ~(kTimerVectorMask | kTimerDeliveryStatus | kTimerModeMask);
	apic_write(kApicTimerVector, vector | kTimerMasked);
	apic_write(kApicTimerDivide,
		(apic_read(kApicTimerDivide) & ~kTimerDivideMask) | kTimerDivideBy1);

	int64 start = system_time();
	apic_write(kApicTimerInitialCount, 0xffffffff);
	execute_n_instructions(kTimerCalibrationInstructions);
	uint32 count = apic_read(kApicTimerCurrentCount);
	int64 elapsed = system_time() - start;

	// without a measured time base there is no rate to give
	if (elapsed <= 0) {
		gKernelArgs.apic_timer_factor = 0;
		dprintf("smp: the APIC timer is not measured: no time base\n");
		return;
	}
	double factor = (1000000.0 / elapsed) * (0xffffffffU - count);
	gKernelArgs.apic_timer_factor
		= factor >= 4294967296.0 ? 0xffffffff : (uint32)factor;
	dprintf("smp: APIC timer: %u ticks per second\n",
		gKernelArgs.apic_timer_factor);
}


bool
arch_smp_allocate_trampoline()
{
	EFI_PHYSICAL_ADDRESS pages = kTrampolineLimit;
	if (kBootServices->AllocatePages(AllocateMaxAddress, EfiLoaderData,
			kTrampolinePages, &pages) != EFI_SUCCESS) {
		return false;
	}
	sTrampolineCode = pages;
	sTrampolineArgs = pages + kPageSize;
	sHasTrampoline = true;
	return true;
}


void
arch_smp_boot_other_cpus(uint32 pageRoot, uint64 kernelEntry,
	uint64 kernelArgs)
{
	if (!sHasTrampoline)
		return;

	copy_trampoline_code(sTrampolineCode);

	// Processors that arrive take the next index; one that does not is
	// reset again, so that it cannot come up late on a block meant for
	// another, and the ones after it move up into its place.
	uint32 count = gKernelArgs.cpu_count;
	uint32 index = 1;
	for (uint32 i = 1; i < count; i++) {
		uint32 apicId = gKernelArgs.cpu_apic_ids[i];
		uint32 apicVersion = gKernelArgs.cpu_apic_versions[i];
		prepare_trampoline_args(sTrampolineCode, sTrampolineArgs, pageRoot,
			kernelEntry, kernelArgs, index);
		if (!start_cpu(apicId, apicVersion)) {
			dprintf("smp: processor with APIC id %u did not start within "
				"%d ms; the boot goes on without it\n", apicId,
				(int)(kStartTimeout / 1000));
			send_init(apicId);
			continue;
		}
		gKernelArgs.cpu_apic_ids[index] = apicId;
		gKernelArgs.cpu_apic_versions[index] = apicVersion;
		index++;
	}

	for (uint32 i = index; i < count; i++) {
		gKernelArgs.cpu_apic_ids[i] = 0;
		gKernelArgs.cpu_apic_versions[i] = 0;
		gKernelArgs.cpu_kernel_stacks[i] = addr_range{ 0, 0 };
	}
	gKernelArgs.cpu_count = index;
	dprintf("smp: %u of %u processors started\n", index, count);
}
