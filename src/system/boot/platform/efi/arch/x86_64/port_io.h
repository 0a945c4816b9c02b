#ifndef KELVO_EFI_X86_64_PORT_IO_H
#define KELVO_EFI_X86_64_PORT_IO_H

// Byte access to the x86 I/O port space.

#include <system/defs.h>

static inline void
outb(uint16 port, uint8 value)
{
	__asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}


static inline uint8
inb(uint16 port)
{
	uint8 value;
	__asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
	return value;
}

#endif
