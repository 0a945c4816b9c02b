#ifndef KELVO_PROBE_PROCESSORS_H
#define KELVO_PROBE_PROCESSORS_H

// Every processor enters the kernel at _start with its own index and
// stack. Each one records its registers in the slot of the index it was
// given, so that none overwrites another's; the boot processor waits for
// all that the kernel arguments count and checks each of them.

#include <boot/kernel_args.h>

// the registers as _start found them
struct probe_entry_registers {
	uint64 rsp;
	uint64 rbp;
	uint64 rdi;
	uint64 rsi;
	uint64 rflags;
	uint16 cs, ss, ds, es, fs, gs;
} KELVO_PACKED;

// One per index; entry.S fills entry and knows the layout. An index beyond
// the last slot of the kernel arguments lands in the spare slot at
// SMP_MAX_CPUS.
struct probe_processor_slot {
	probe_entry_registers entry;
	uint32 apicId;
	uint32 arrivals;			// raised last, once the rest is written
	uint8 padding[4];
};

#define PROBE_PROCESSOR_SLOTS (SMP_MAX_CPUS + 1)

static_assert(sizeof(probe_entry_registers) == 52
	&& sizeof(probe_processor_slot) == 64 && SMP_MAX_CPUS == 64,
	"entry.S writes the slots with this layout");

extern "C" probe_processor_slot probe_processor_slots[PROBE_PROCESSOR_SLOTS];

struct processor_check {
	uint32 arrivals;
	uint32 apicId;
	uint64 rsp;
	bool stack;					// RSP = its stack top - 8, RBP 0
	bool identity;				// its APIC id is the one listed at its index
	bool arguments;				// RDI = the record
};

struct processors_state {
	uint32 count;				// as the kernel arguments say
	uint32 unexpected;			// arrivals at indexes beyond the count
	uint32 strays;				// arrivals with an index beyond the slots
	uint64 waitedCycles;
	processor_check cpu[SMP_MAX_CPUS];
	bool passed;				// each arrived once, with all checks held
};

// The processor's own APIC id, as the loader reads it (CPUID leaf 1).
uint32 current_apic_id();

// Whether the processor running this is the boot processor (the APIC base
// register's flag), which reports; the others only arrive.
bool is_boot_processor();

// Marks the processor arrived in its slot.
void processor_arrived(probe_processor_slot* slot);

// Waits, up to about a second by the time-stamp counter, until the first
// count slots (at most all) have seen an arrival each; returns the cycles
// waited. cyclesPerSecond is the measured rate, 0 if unknown.
uint64 wait_for_processors(const probe_processor_slot* slots, uint32 count,
	uint64 cyclesPerSecond);

// Checks the slots against the kernel arguments.
void check_processors(const kernel_args* args,
	const probe_processor_slot* slots, processors_state* state);

#endif
