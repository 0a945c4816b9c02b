#ifndef KELVO_PLATFORM_MACHINE_MENUS_H
#define KELVO_PLATFORM_MACHINE_MENUS_H

// The platform's items of the main and safe-mode menus, built from what the
// machine offers: its graphics modes and its interrupt controllers and
// processors.

#include <boot/menu.h>

#define MACHINE_MAX_VIDEO_MODES 64

struct machine_video_mode {
	uint32 number;			// the mode's number for the platform
	uint32 width;
	uint32 height;
	uint32 bitsPerPixel;
};

struct machine_video_modes {
	machine_video_mode modes[MACHINE_MAX_VIDEO_MODES];
	int32 count;
	int32 current;			// index into modes, -1 for none
};

struct machine_processors {
	uint32 count;
	bool ioapic;
	bool localApic;
	bool x2apic;			// CPUID leaf 1, ECX bit 21
	bool smepOrSmap;		// CPUID leaf 7, EBX bit 7 or 20
};

// Items that cannot be allocated are left out.

// "Select video mode" (shortcut 'v') for the main menu, with the choice of
// the modes; its item runs hook when the choice is left. None without
// modes.
void machine_add_video_mode_item(Menu* menu, const machine_video_modes& modes,
	menu_item_hook hook);
// The mode number of the item marked in the video-mode choice of the item,
// or -1 when none is marked.
int64 machine_chosen_video_mode(MenuItem* item);

// The safe-mode items, in the order the safe-mode menu lists them: the
// fail-safe graphics item, the processor items the machine has reason for,
// then "Disable ACPI".
void machine_add_fail_safe_video_item(Menu* menu);
void machine_add_processor_items(Menu* menu,
	const machine_processors& processors);
void machine_add_disable_acpi_item(Menu* menu);

#endif
