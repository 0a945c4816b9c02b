// Time stamps of the files the loader creates.

#include "time_stamp.h"

namespace FATFS {

// Turns the platform's clock reading into a packed date, time and hundredths, checking the fields
// before packing them and falling back to kEpoch when the clock fails or its time does not fit.
static const uint16 kFirstYear = 1980;
static const uint16 kLastYear = 2107;
// 1 January 1980, 00:00:00
static const time_stamp kEpoch = { (1 << 5) | 1, 0, 0 };


static uint8
days_in_month(uint16 year, uint8 month)
{
	static const uint8 kDays[12] = {
		31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31
	};
	bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	return kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}


bool
make_time_stamp(const platform_time& time, time_stamp& stamp)
{
	// The month is tested before days_in_month() takes it as an index into kDays.
	if (time.year < kFirstYear || time.year > kLastYear || time.month < 1
		|| time.month > 12 || time.day < 1
		|| time.day > days_in_month(time.year, time.month) || time.hour > 23
		|| time.minute > 59 || time.second > 59
		|| time.nanosecond > 999999999) {
		return false;
	}
	stamp.date = (time.year - kFirstYear) << 9 | time.month << 5 | time.day;
	// Second 37 with 250000000 ns becomes 18 two-second steps here and 125 hundredths below.
	stamp.time = time.hour << 11 | time.minute << 5 | time.second / 2;
	stamp.hundredths = (time.second % 2) * 100 + time.nanosecond / 10000000;
	return true;
}


time_stamp
current_time_stamp()
{
	platform_time time;
	time_stamp stamp;
	if (platform_get_current_time(&time) != STATUS_OK
		|| !make_time_stamp(time, stamp)) {
		return kEpoch;
	}
	return stamp;
}

}	// namespace FATFS
