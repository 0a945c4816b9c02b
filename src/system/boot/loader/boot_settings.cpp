// TEMPORARY: replaced by the settings lookup of the loader.

#include <boot/loader.h>

void
apply_boot_settings()
{
}
