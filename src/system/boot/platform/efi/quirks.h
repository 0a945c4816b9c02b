#ifndef KELVO_EFI_QUIRKS_H
#define KELVO_EFI_QUIRKS_H

// Work-arounds for firmware that behaves differently depending on the
// system it believes it starts.

// Tells Apple firmware, when it offers its set-OS protocol, that an Apple
// system is starting. Needs the boot services: called before they are
// left.
void quirks_init();

#endif
