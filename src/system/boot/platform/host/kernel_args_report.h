#ifndef KELVO_HOST_KERNEL_ARGS_REPORT_H
#define KELVO_HOST_KERNEL_ARGS_REPORT_H

// The kernel-arguments report (docs/kernel-args-report.md): one JSON
// document of everything the loader hands to the kernel, written when a dry
// run reaches the kernel start.

// --report FILE: the report goes to FILE, to standard output for "-". The
// file is created at once, so that a path that cannot be written is
// reported before the boot runs. Returns the exit status.
int kernel_args_report_open(const char* path);

// Whether the report takes standard output, which then holds nothing else.
bool kernel_args_report_on_standard_output();

// Writes the report of gKernelArgs, when one was asked for; returns the
// exit status (a report that could not be written is a failure).
int kernel_args_report_write();

#endif
