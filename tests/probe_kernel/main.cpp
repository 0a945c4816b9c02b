// The probe kernel: a small kernel of the system that reports on COM1 what
// the loader handed over and ends QEMU with a status saying whether every
// check passed.

#include <boot/kernel_args.h>

#include "debug_exit.h"
#include "machine_state.h"
#include "processors.h"
#include "report.h"
#include "self_checks.h"
#include "com1.h"

namespace {

processors_state sProcessors;

}	// namespace


// Every processor comes here with the slot entry.S wrote its registers to;
// the index (the second argument) is in the slot. The other processors
// only arrive and stay halted; the boot processor reports on all.
extern "C" void
probe_main(kernel_args* args, uint64, probe_processor_slot* slot)
{
	processor_arrived(slot);
	if (!is_boot_processor())
		return;

	com1_init();
	self_checks checks;
	run_self_checks(&checks);
	uint64 waited = wait_for_processors(probe_processor_slots,
		args->cpu_count, args->cpu_clock_speed);
	check_processors(args, probe_processor_slots, &sProcessors);
	sProcessors.waitedCycles = waited;
	machine_state machine = {};
	check_machine_state(args, slot->entry, &machine);
	bool passed = self_checks_passed(checks) && machine_state_passed(machine)
		&& sProcessors.passed;
	write_report(args, checks, &machine, &sProcessors, passed);
	debug_exit(passed);
}
