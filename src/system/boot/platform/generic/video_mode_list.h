#ifndef KELVO_GENERIC_VIDEO_MODE_LIST_H
#define KELVO_GENERIC_VIDEO_MODE_LIST_H

// The graphics modes a platform offers, as the video-mode menu and the mode
// switch see them: largest first, each resolution and depth once, and the
// choice of a mode by size or by the "mode" setting of the "vesa" settings.

#include "machine_menus.h"

// An empty list without a current mode.
void video_mode_list_init(machine_video_modes& modes);

// Inserts the mode before the first smaller one (by width, then height,
// then bits per pixel). A mode equal in all three to a listed one is
// dropped; so is the smallest when the list is full.
void video_mode_list_insert(machine_video_modes& modes,
	const machine_video_mode& mode);

// Whether mode takes the place of the largest one so far: its width ×
// height × bits per pixel is at least that of largest, so that the later of
// equal modes wins.
bool video_mode_outranks(const machine_video_mode& mode,
	const machine_video_mode& largest);

// The index of the listed mode with mode's resolution and depth, or -1.
int32 video_mode_list_find(const machine_video_modes& modes,
	const machine_video_mode& mode);

// The index of the listed mode with the number, or -1.
int32 video_mode_list_find_number(const machine_video_modes& modes,
	uint32 number);

// The index of the mode closest to the one asked for among those not wider
// than it: the smallest 2 × |width difference| + |height difference| +
// |depth difference|, the first in list order on equal values; -1 when
// every mode is wider.
int32 video_mode_list_closest(const machine_video_modes& modes, uint64 width,
	uint64 height, uint64 depth);

// The index the settings ask for: the match of the first "mode" parameter
// with at least three values (width, height, depth as unsigned decimal
// numbers) for which there is one; -1 for none.
int32 video_mode_list_from_settings(const machine_video_modes& modes,
	void* settings);

#endif
