#ifndef KELVO_EFI_DEBUG_H
#define KELVO_EFI_DEBUG_H

// The log at the hand-off: from here on dprintf() writes into a 1 MiB ring
// buffer the kernel takes over (debug_log), which starts with everything
// logged so far; when the syslog is switched off, the kernel gets a flat
// copy of the log instead, as it does when no ring buffer can be made
// (debug_syslog_enabled is then cleared).
void debug_cleanup();

#endif
