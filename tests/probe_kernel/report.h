#ifndef KELVO_PROBE_REPORT_H
#define KELVO_PROBE_REPORT_H

// The probe kernel's report: one JSON document on COM1 describing what the
// loader handed over and what the kernel's own checks found.

#include <boot/kernel_args.h>

#include "machine_state.h"
#include "processors.h"
#include "self_checks.h"

// machine, processors: null where there is no machine to report on.
void write_report(const kernel_args* args, const self_checks& checks,
	const machine_state* machine, const processors_state* processors,
	bool passed);

#endif
