#ifndef KELVO_GENERIC_CPU_ID_H
#define KELVO_GENERIC_CPU_ID_H

// CPUID, which unprivileged code may run as well: both platforms ask the
// processor they run on.

#include <system/defs.h>

// The registers EAX, EBX, ECX and EDX of the leaf (sub-leaf 0), in that
// order.
static inline void
cpu_id(uint32 leaf, uint32 registers[4])
{
	__asm__ volatile("cpuid"
		: "=a"(registers[0]), "=b"(registers[1]), "=c"(registers[2]),
			"=d"(registers[3])
		: "a"(leaf), "c"(0));
}

#endif
