// What compiled C++ needs of a kernel without a runtime library: a pure
// virtual function called by mistake halts the processor.

extern "C" void
__cxa_pure_virtual()
{
	for (;;)
		__asm__ volatile("cli; hlt");
}
