// The processors' arrival in the kernel and the checks of what each was
// given.

#include "processors.h"

probe_processor_slot probe_processor_slots[PROBE_PROCESSOR_SLOTS];

namespace {

const uint32 kApicBaseMsr = 0x1b;
const uint64 kApicBaseBootProcessor = 1 << 8;
// without a measured rate: about a second of a fast processor
const uint64 kDefaultCyclesPerSecond = 4000000000ULL;
const uint64 kMaxCyclesPerSecond = 100000000000ULL;


uint64
read_tsc()
{
	uint32 low, high;
	__asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
	return ((uint64)high << 32) | low;
}


uint32
arrivals_of(const probe_processor_slot& slot)
{
	// Pairs with the release in processor_arrived(): whoever sees a nonzero count also sees the
	// registers and APIC id written before it.
	return __atomic_load_n(&slot.arrivals, __ATOMIC_ACQUIRE);
}


bool
all_arrived(const probe_processor_slot* slots, uint32 count)
{
	for (uint32 i = 0; i < count; i++) {
		if (arrivals_of(slots[i]) == 0)
			return false;
	}
	return true;
}


void
check_processor(const kernel_args* args, uint32 index,
	const probe_processor_slot& slot, processor_check* check)
{
	const probe_entry_registers& entry = slot.entry;
	const addr_range& stack = args->cpu_kernel_stacks[index];
	check->arrivals = arrivals_of(slot);
	check->apicId = slot.apicId;
	check->rsp = entry.rsp;
	// Without the size test, a zeroed range would be compared as if it were a real stack.
	check->stack = stack.size != 0
		&& entry.rsp == stack.start + stack.size - 8 && entry.rbp == 0;
	check->identity = slot.apicId == args->cpu_apic_ids[index];
	check->arguments = entry.rdi == (addr_t)args && entry.rsi == index;
}

}	// namespace


uint32
current_apic_id()
{
	uint32 eax = 1, ebx, ecx = 0, edx;
	__asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
	// The id is the top byte of EBX, so it ranges from 0 to 255.
	return ebx >> 24;
}


bool
is_boot_processor()
{
	uint32 low, high;
	__asm__ volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(kApicBaseMsr));
	return (low & kApicBaseBootProcessor) != 0;
}


void
processor_arrived(probe_processor_slot* slot)
{
	slot->apicId = current_apic_id();
	// Adding instead of storing 1 lets two processors that were given the same index show up as 2
	// arrivals, which check_processors() rejects.
	__atomic_fetch_add(&slot->arrivals, 1, __ATOMIC_RELEASE);
}


uint64
wait_for_processors(const probe_processor_slot* slots, uint32 count,
	uint64 cyclesPerSecond)
{
	// A rate of 0 or above 100 GHz is replaced, so a damaged value cannot stretch the wait.
	if (cyclesPerSecond == 0 || cyclesPerSecond > kMaxCyclesPerSecond)
		cyclesPerSecond = kDefaultCyclesPerSecond;
	if (count > SMP_MAX_CPUS)
		count = SMP_MAX_CPUS;
	uint64 start = read_tsc();
	uint64 waited = 0;
	// Ends on arrival or on timeout, and the result does not tell which; check_processors() finds
	// the missing ones by their count of 0.
	while (!all_arrived(slots, count) && waited < cyclesPerSecond) {
		__asm__ volatile("pause");
		waited = read_tsc() - start;
	}
	return waited;
}


void
check_processors(const kernel_args* args, const probe_processor_slot* slots,
	processors_state* state)
{
	state->count = args->cpu_count;
	state->unexpected = 0;
	// The spare slot lies past those the loop visits, so it is read separately.
	state->strays = arrivals_of(slots[SMP_MAX_CPUS]);
	state->passed = state->count >= 1 && state->count <= SMP_MAX_CPUS
		&& state->strays == 0;
	// Slots beyond the count are looked at as well, because that is where unexpected arrivals
	// show.
	for (uint32 i = 0; i < SMP_MAX_CPUS; i++) {
		processor_check& check = state->cpu[i];
		check_processor(args, i, slots[i], &check);
		if (i < state->count) {
			state->passed &= check.arrivals == 1 && check.stack
				&& check.identity && check.arguments;
		} else if (check.arrivals != 0) {
			// a processor the kernel arguments do not count came in
			state->unexpected += check.arrivals;
		}
	}
	state->passed &= state->unexpected == 0;
}
