#ifndef KELVO_BOOT_HEAP_H
#define KELVO_BOOT_HEAP_H

#include <boot/stage2_args.h>
#include <system/defs.h>

// The loader heap serves malloc(), free() and the allocation operators.
status_code heap_init(stage2_args* args);
void heap_release(stage2_args* args);
int heap_available();
void heap_print_statistics();

#endif
