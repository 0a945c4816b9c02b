// The other processors.

#include "efi_platform.h"


// Other processors are found in the ACPI processor table, which the loader
// does not read yet; until then only the boot processor counted by
// cpu_init() is started.
void
smp_init()
{
}
