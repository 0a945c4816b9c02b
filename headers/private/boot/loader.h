#ifndef KELVO_BOOT_LOADER_H
#define KELVO_BOOT_LOADER_H

// The loader-core operations of the boot sequence, also used by the menus.

#include <boot/stage2_args.h>
#include <system/defs.h>

class BootVolume;
class Directory;

extern "C" int main(stage2_args* args);

bool is_bootable(Directory* volume);
status_code load_kernel(stage2_args* args, BootVolume& volume);
status_code load_modules(stage2_args* args, BootVolume& volume);
status_code load_driver_settings(stage2_args* args, Directory* volume);
status_code add_safe_mode_settings(const char* settings);
status_code add_stage2_driver_settings(stage2_args* args);
void apply_boot_settings();

// Opens a path of the boot volume: one beginning with "system/" below its
// system directory (without that prefix), any other below its root.
// Returns a descriptor or a negative status.
int open_maybe_packaged(BootVolume& volume, const char* path, int openMode);

// The loader's revision tag: "krev", the revision number and "+dirty" for a
// build with local changes.
const char* get_kelvo_revision();

#endif
