// The probe kernel: a small kernel of the system that reports on COM1 what
// the loader handed over and ends QEMU with a status saying whether every
// check passed.

#include <boot/kernel_args.h>

#include "debug_exit.h"
#include "machine_state.h"
#include "report.h"
#include "self_checks.h"
#include "com1.h"


// The other processors have nothing to report and stay halted.
extern "C" void
probe_main(kernel_args* args, uint32 cpu)
{
	if (cpu != 0)
		return;

	com1_init();
	self_checks checks;
	run_self_checks(&checks);
	machine_state machine = {};
	check_machine_state(args, &machine);
	bool passed = self_checks_passed(checks) && machine_state_passed(machine);
	write_report(args, checks, &machine, passed);
	debug_exit(passed);
}
