// The platform's graphics modes, largest first, and the choice among them.

#include "video_mode_list.h"

#include <stdlib.h>
#include <string.h>

#include <boot/driver_settings.h>

namespace {

// Negative when a is smaller than b, by width, then height, then depth.
int
compare_modes(const machine_video_mode& a, const machine_video_mode& b)
{
	if (a.width != b.width)
		return a.width < b.width ? -1 : 1;
	if (a.height != b.height)
		return a.height < b.height ? -1 : 1;
	if (a.bitsPerPixel != b.bitsPerPixel)
		return a.bitsPerPixel < b.bitsPerPixel ? -1 : 1;
	// The mode number takes no part, so two modes that differ in it alone count as equal.
	return 0;
}


uint64
mode_area(const machine_video_mode& mode)
{
	return (uint64)mode.width * mode.height * mode.bitsPerPixel;
}


uint64
difference(uint64 a, uint64 b)
{
	return a > b ? a - b : b - a;
}


// Settings values beyond 32 bits are as far from every mode as the largest
// 32-bit one, which keeps the distances from overflowing.
uint64
settings_number(const char* text)
{
	unsigned long long value = strtoull(text, NULL, 10);
	// strtoull() returns its largest value on overflow, which is cut down here as well; text
	// without a number gives 0.
	return value > 0xffffffffULL ? 0xffffffffULL : value;
}

}	// namespace


void
video_mode_list_init(machine_video_modes& modes)
{
	modes.count = 0;
	modes.current = -1;
}


void
video_mode_list_insert(machine_video_modes& modes,
	const machine_video_mode& mode)
{
	int32 index = 0;
	for (; index < modes.count; index++) {
		int comparison = compare_modes(modes.modes[index], mode);
		if (comparison == 0)
			return;
		// The list runs from largest to smallest, so an equal mode would have been met before this
		// point.
		if (comparison < 0)
			break;
	}
	// Reached only when the list is full and holds no smaller mode.
	if (index == MACHINE_MAX_VIDEO_MODES)
		return;

	// In a full list the last entry is left out of the move and overwritten, so the memmove stays
	// within the array. modes.current is not adjusted: an index stored there before an insertion
	// may name another mode afterwards.
	int32 moved = modes.count - index;
	if (modes.count == MACHINE_MAX_VIDEO_MODES)
		moved--;
	else
		modes.count++;
	memmove(&modes.modes[index + 1], &modes.modes[index],
		moved * sizeof(machine_video_mode));
	modes.modes[index] = mode;
}


bool
video_mode_outranks(const machine_video_mode& mode,
	const machine_video_mode& largest)
{
	return mode_area(mode) >= mode_area(largest);
}


int32
video_mode_list_find(const machine_video_modes& modes,
	const machine_video_mode& mode)
{
	for (int32 i = 0; i < modes.count; i++) {
		if (compare_modes(modes.modes[i], mode) == 0)
			return i;
	}
	return -1;
}


int32
video_mode_list_find_number(const machine_video_modes& modes, uint32 number)
{
	for (int32 i = 0; i < modes.count; i++) {
		if (modes.modes[i].number == number)
			return i;
	}
	return -1;
}


int32
video_mode_list_closest(const machine_video_modes& modes, uint64 width,
	uint64 height, uint64 depth)
{
	int32 closest = -1;
	uint64 closestDistance = 0;
	for (int32 i = 0; i < modes.count; i++) {
		const machine_video_mode& mode = modes.modes[i];
		// Also keeps the unsigned width difference below from wrapping.
		if (mode.width > width)
			continue;
		// Asked for 1024x768x32, a 1024x600x32 mode scores 168 and an 800x768x32 mode 2 * 224 =
		// 448, so 1024x600 wins.
		uint64 distance = 2 * (width - mode.width)
			+ difference(height, mode.height)
			+ difference(depth, mode.bitsPerPixel);
		// The first candidate is taken whatever its distance, as closestDistance starts at 0.
		if (closest < 0 || distance < closestDistance) {
			closest = i;
			closestDistance = distance;
		}
	}
	return closest;
}


int32
video_mode_list_from_settings(const machine_video_modes& modes,
	void* settings)
{
	const driver_settings* parsed = get_driver_settings(settings);
	if (parsed == NULL)
		return -1;
	for (int32 i = 0; i < parsed->parameter_count; i++) {
		const driver_parameter& parameter = parsed->parameters[i];
		if (strcmp(parameter.name, "mode") != 0 || parameter.value_count < 3)
			continue;
		int32 match = video_mode_list_closest(modes,
			settings_number(parameter.values[0]),
			settings_number(parameter.values[1]),
			settings_number(parameter.values[2]));
		// A request narrower than every mode finds nothing, and the next "mode" parameter gets its
		// turn.
		if (match >= 0)
			return match;
	}
	return -1;
}
