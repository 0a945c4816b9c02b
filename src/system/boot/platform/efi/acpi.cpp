// The ACPI root tables.

#include "efi_platform.h"


// The loader does not read the ACPI tables yet. Until it does, the kernel
// arguments keep acpi_rsdp at 0, which tells the kernel that the loader
// found no ACPI root, and no table lookup can succeed.
void
acpi_init()
{
}
