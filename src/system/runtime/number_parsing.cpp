// Text-to-number conversions of the loader's C library.

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>

namespace {

// Turns text into integers in two layers. parse_unsigned() skips spaces, takes the sign and base
// prefix and collects the magnitude, reporting sign and overflow separately; parse_signed() then
// clamps the result to the limits of the type asked for. The public functions choose limits or
// wrap the sign. A character that is no digit gets the value 99, which ends the digit loop for
// bases up to 36.
int
digit_value(char c)
{
	if (isdigit((unsigned char)c))
		return c - '0';
	if (isalpha((unsigned char)c))
		return tolower((unsigned char)c) - 'a' + 10;
	return 99;
}


// Parses the magnitude; saturates at ULLONG_MAX. Sets *negative from a sign.
unsigned long long
parse_unsigned(const char* text, char** end, int base, bool* negative,
	bool* overflow)
{
	const char* start = text;
	while (isspace((unsigned char)*text))
		text++;
	*negative = false;
	*overflow = false;
	if (*text == '+' || *text == '-')
		*negative = *text++ == '-';
	// The prefix counts only if a hex digit follows: "0xg" parses as 0 and ends at the 'x'.
	if ((base == 0 || base == 16) && text[0] == '0'
		&& (text[1] == 'x' || text[1] == 'X') && isxdigit((unsigned char)text[2])) {
		text += 2;
		base = 16;
	} else if (base == 0)
		base = text[0] == '0' ? 8 : 10;

	unsigned long long value = 0;
	const char* digits = text;
	for (; digit_value(*text) < base; text++) {
		unsigned int digit = digit_value(*text);
		// Tests whether the next step would exceed the limit without computing it. After an
		// overflow the loop goes on, so that *end still lands behind the last digit.
		if (value > (ULLONG_MAX - digit) / base)
			*overflow = true;
		else
			value = value * base + digit;
	}
	// Without digits *end goes back to the very start, before any spaces or sign.
	if (end != NULL)
		*end = (char*)(text == digits ? start : text);
	return *overflow ? ULLONG_MAX : value;
}


long long
parse_signed(const char* text, char** end, int base, long long minimum,
	long long maximum)
{
	bool negative;
	bool overflow;
	unsigned long long value = parse_unsigned(text, end, base, &negative,
		&overflow);
	if (negative) {
		// The minimum's magnitude is one larger than the maximum.
		if (overflow || value > (unsigned long long)maximum + 1)
			return minimum;
		// Subtracting 1 first keeps a magnitude of 2^63 within long long; for "-0" the wrap-around
		// cancels out to 0.
		return -(long long)(value - 1) - 1;
	}
	if (overflow || value > (unsigned long long)maximum)
		return maximum;
	return (long long)value;
}

}	// namespace


extern "C" {

long long
strtoll(const char* text, char** end, int base)
{
	return parse_signed(text, end, base, LLONG_MIN, LLONG_MAX);
}


long
strtol(const char* text, char** end, int base)
{
	return parse_signed(text, end, base, LONG_MIN, LONG_MAX);
}


unsigned long long
strtoull(const char* text, char** end, int base)
{
	bool negative;
	bool overflow;
	unsigned long long value = parse_unsigned(text, end, base, &negative,
		&overflow);
	// A sign wraps the value, so "-1" gives ULLONG_MAX.
	return negative && !overflow ? -value : value;
}


unsigned long
strtoul(const char* text, char** end, int base)
{
	return strtoull(text, end, base);
}


int
atoi(const char* text)
{
	return (int)strtol(text, NULL, 10);
}


int abs(int value) { return value < 0 ? -value : value; }
long labs(long value) { return value < 0 ? -value : value; }
long long llabs(long long value) { return value < 0 ? -value : value; }

}
