#ifndef KELVO_EFI_VIDEO_H
#define KELVO_EFI_VIDEO_H

// The firmware's graphics modes: what the video-mode menu offers and the
// mode the splash screen and the kernel get.

#include <boot/menu.h>
#include <generic/machine_menus.h>

// The usable modes, largest first; current is the mode the boot will
// switch to, as far as the menu or the settings have chosen it yet.
const machine_video_modes& video_mode_list();

// The target of the video-mode item: the mode marked in its choice becomes
// the one to use, and the "vesa" settings no longer count.
bool video_mode_hook(Menu* menu, MenuItem* item);

#endif
