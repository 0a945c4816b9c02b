// Parsing unsigned decimal numbers.

#include "decimal.h"


// Builds the number digit by digit, testing before each multiplication that the result stays
// within `maximum`, so `value` cannot overflow.
bool
decimal_parse(const std::string& text, uint64_t maximum, uint64_t& value)
{
	if (text.empty())
		return false;
	value = 0;
	for (char digit : text) {
		if (digit < '0' || digit > '9')
			return false;
		uint64_t next = digit - '0';
		// With a maximum of 255, 25 followed by 6 fails, as 25 > (255 - 6) / 10 = 24.
		if (value > (maximum - next) / 10)
			return false;
		value = value * 10 + next;
	}
	return true;
}
