#ifndef KELVO_FATFS_TIME_STAMP_H
#define KELVO_FATFS_TIME_STAMP_H

// The time stamps of directory entries: dates from 1980 to 2107 in days,
// times in two-second steps and, for the creation time, hundredths of a
// second up to 199.

#include <boot/platform.h>

namespace FATFS {

struct time_stamp {
	uint16 date;
	uint16 time;
	uint8 hundredths;
};

// false for a time that is no valid date and time of day or lies outside
// the years a time stamp holds
bool make_time_stamp(const platform_time& time, time_stamp& stamp);

// The platform's time; where it has none that a time stamp can hold,
// 1 January 1980, 00:00.
time_stamp current_time_stamp();

}	// namespace FATFS

#endif
