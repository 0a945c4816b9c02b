// The mode list when the firmware offers more modes than it holds.

#include <generic/video_mode_list.h>

#include "test.h"


TEST(VideoModeList, FullListKeepsTheLargest)
{
	machine_video_modes modes;
	video_mode_list_init(modes);
	for (uint32 i = 0; i < MACHINE_MAX_VIDEO_MODES; i++) {
		machine_video_mode mode = { i, 1000 + 10 * i, 700, 32 };
		video_mode_list_insert(modes, mode);
	}
	ASSERT_EQ(modes.count, MACHINE_MAX_VIDEO_MODES);
	EXPECT_EQ(modes.current, -1);

	// smaller than every listed mode: left out
	video_mode_list_insert(modes, machine_video_mode{ 100, 640, 480, 32 });
	EXPECT_EQ(video_mode_list_find_number(modes, 100), -1);
	// in between: the smallest makes room
	video_mode_list_insert(modes, machine_video_mode{ 101, 1005, 700, 32 });
	EXPECT_EQ(modes.count, MACHINE_MAX_VIDEO_MODES);
	EXPECT_EQ(video_mode_list_find_number(modes, 0), -1);
	EXPECT_EQ(video_mode_list_find_number(modes, 101),
		MACHINE_MAX_VIDEO_MODES - 1);
	EXPECT_EQ(modes.modes[MACHINE_MAX_VIDEO_MODES - 2].number, 1U);
	EXPECT_EQ(modes.modes[0].number, MACHINE_MAX_VIDEO_MODES - 1U);
}
