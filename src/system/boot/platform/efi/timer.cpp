// The time base: the time-stamp counter's rate and the HPET.

#include "efi_platform.h"


// The TSC is not calibrated and the HPET not looked up yet: the time
// conversion factor, the clock speed and the HPET address in the kernel
// arguments stay 0, meaning "not measured" and "no HPET".
void
timer_init()
{
}
