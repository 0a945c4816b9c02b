#ifndef KELVO_PROBE_MACHINE_STATE_H
#define KELVO_PROBE_MACHINE_STATE_H

// The machine state the kernel is entered with, and the checks of what the
// hand-off promises: control registers, descriptor table and selectors,
// flags, the stack, the page tables mapping what the kernel arguments say,
// and the log the loader leaves.

#include <boot/kernel_args.h>

#include "processors.h"

struct machine_state {
	probe_entry_registers entry;
	uint64 cr0, cr3, cr4, efer;
	uint16 gdtLimit;
	uint64 gdtBase;
	uint64 gdt[6];
	uint64 mappedLimit;			// end of the identity map and the window
	uint64 kernelPagesChecked;
	uint64 logBytes;			// in the ring buffer

	bool controlRegisters;		// CR0 0x80010021, long mode, CR3 = root
	bool descriptorTable;		// limit, base in the window, descriptors
	bool selectors;
	bool flags;					// RFLAGS 0x2
	bool stack;					// RSP = stack top - 8, RBP 0
	bool arguments;				// RDI = the record, RSI = 0
	bool physicalMap;			// identity map = window, 2 MiB pages, >= 4 GiB
	bool kernelArea;			// every range the record lists is mapped
	bool unmappedGap;			// the area's pages of no region stay unmapped
	bool log;					// the ring buffer holds the loader's log
};

// entry: the boot processor's registers as it arrived.
void check_machine_state(const kernel_args* args,
	const probe_entry_registers& entry, machine_state* state);
bool machine_state_passed(const machine_state& state);

#endif
