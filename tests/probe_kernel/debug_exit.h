#ifndef KELVO_PROBE_DEBUG_EXIT_H
#define KELVO_PROBE_DEBUG_EXIT_H

// Ends QEMU through its isa-debug-exit device, which the machine must have
// at I/O port 0xf4 ("-device isa-debug-exit,iobase=0xf4,iosize=0x04").
// QEMU exits with (value << 1) | 1: 33 when every check passed, 35 when one
// failed. Without the device the processor halts.

void debug_exit(bool passed) __attribute__((noreturn));

#endif
