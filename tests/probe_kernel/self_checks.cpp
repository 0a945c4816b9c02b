// The exported symbols below are referenced the ways that make the linker
// emit one relocation record of each kind the loader applies; their hidden
// aliases give the true addresses, computed relative to the code.

#include "self_checks.h"

#include <system/defs.h>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#define PROBE_ALIAS(name) \
	__attribute__((alias(#name), visibility("hidden")))

PROBE_EXPORT uint64 probe_exported_value;
uint64 probe_exported_value = 0x70726f6265;
extern "C" uint64 sExportedValueHere PROBE_ALIAS(probe_exported_value);

PROBE_EXPORT __attribute__((noinline)) uint64
probe_exported_function(uint64 value)
{
	return value ^ 0x5a5a;
}
extern "C" uint64 sExportedFunctionHere(uint64 value)
	PROBE_ALIAS(probe_exported_function);

// through the global offset table
PROBE_EXPORT uint64 (*probe_function_pointer)(uint64);
uint64 (*probe_function_pointer)(uint64) = probe_exported_function;
PROBE_EXPORT uint64* probe_pointer_to_exported;
uint64* probe_pointer_to_exported = &probe_exported_value;

static uint64 sLocalValue = 1;
uint64* gPointerToLocal = &sLocalValue;

extern "C" __attribute__((visibility("hidden"))) int32 probe_pc32_place_here;

// more than a page, so that the zero-filled part spans pages of its own
static volatile uint8 sZeroFilled[3 * kPageSize + 100];


// An address the compiler cannot fold into a comparison with its alias.
template<typename Type>
static inline addr_t
address_of(Type* object)
{
	addr_t address = (addr_t)object;
	__asm__("" : "+r"(address));
	return address;
}


void
run_self_checks(self_checks* checks)
{
	checks->relative = address_of(gPointerToLocal) == address_of(&sLocalValue);
	checks->absolute = address_of(probe_pointer_to_exported)
		== address_of(&sExportedValueHere);
	// code takes the exported symbols' addresses from the global offset table
	checks->global_data = address_of(&probe_exported_value)
			== address_of(&sExportedValueHere)
		&& address_of(probe_function_pointer)
			== address_of(&sExportedFunctionHere);
	// a call through the procedure linkage table
	checks->jump_slot = probe_exported_function(0x1234) == (0x1234 ^ 0x5a5a);
	checks->pc_relative = address_of(&probe_pc32_place_here) + probe_pc32_place_here
		== address_of(&sExportedValueHere);

	checks->zero_filled = true;
	for (size_t i = 0; i < sizeof(sZeroFilled); i++)
		checks->zero_filled &= sZeroFilled[i] == 0;
}


bool
self_checks_passed(const self_checks& checks)
{
	return checks.relative && checks.absolute && checks.global_data
		&& checks.jump_slot && checks.pc_relative && checks.zero_filled;
}
