#ifndef KELVO_BOOT_MENU_H
#define KELVO_BOOT_MENU_H

#include <system/defs.h>

class BootVolume;
class PathBlocklist;

// Runs the boot menu; a negative result gives up booting.
status_code user_menu(BootVolume& bootVolume, PathBlocklist& pathBlocklist);

#endif
