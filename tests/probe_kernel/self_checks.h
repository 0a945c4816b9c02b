#ifndef KELVO_PROBE_SELF_CHECKS_H
#define KELVO_PROBE_SELF_CHECKS_H

// What the kernel can see of its own loading: each relocation kind the
// loader applies, compared with the address the code computes itself, and
// the zero-filled end of the data segment.

struct self_checks {
	bool relative;			// R_X86_64_RELATIVE
	bool absolute;			// R_X86_64_64
	bool global_data;		// R_X86_64_GLOB_DAT
	bool jump_slot;			// R_X86_64_JUMP_SLOT
	bool pc_relative;		// R_X86_64_PC32
	bool zero_filled;		// the data segment's bytes beyond the file's
};

void run_self_checks(self_checks* checks);
bool self_checks_passed(const self_checks& checks);

#endif
