// The short size notation of the boot menus: up to three significant digits
// below 1 MiB, whole (rounded) units above.

#include "size_notation.h"

#include <stdio.h>


void
size_to_string(off_t size, char* buffer, size_t bufferSize)
{
	static const char* const kPrefixes[] = { "K", "M", "G", "T", "P", NULL };

	int64 value = size;
	int64 fraction = 0;
	const char* prefix = "";
	for (int32 i = 0; value > 1023 && kPrefixes[i] != NULL; i++) {
		prefix = kPrefixes[i];
		int64 remainder = value % 1024;
		if (value < 1048576) {
			// the digits after the point, rounded, so that three remain
			int64 divisor = value < 10240 ? 1 : value < 102400 ? 10 : 100;
			fraction = ((remainder * 1000 + 5 * divisor) / 1024)
				/ (10 * divisor);
			value /= 1024;
		} else {
			fraction = remainder;
			value = value / 1024 + (remainder + 512) / 1024;
		}
	}

	if (fraction == 0)
		snprintf(buffer, bufferSize, "%lld %sB", (long long)value, prefix);
	else {
		snprintf(buffer, bufferSize, "%lld.%lld %sB", (long long)value,
			(long long)fraction, prefix);
	}
}
