// Stages of the boot whose subsystems the loader does not have yet. Each one
// reports the failure that its caller already handles, so the boot sequence
// stops where it would on a machine without them. Each function moves to its
// own subsystem when that is built.

#include <boot/menu.h>

status_code
user_menu(BootVolume& bootVolume, PathBlocklist& pathBlocklist)
{
	return STATUS_UNSUPPORTED;
}
