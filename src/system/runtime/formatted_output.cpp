// The loader's formatter: vsnprintf and the functions built on it.

#include <ctype.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <system/defs.h>

namespace {

// Flag bits of one conversion.
const int kFlagZeroPad = 1;
// Set by put_integer() for 'd' and 'i', not by a character of the format; it makes number() read
// the top bit of the value as a sign.
const int kFlagSigned = 2;
const int kFlagPlus = 4;
const int kFlagSpace = 8;
const int kFlagLeft = 16;
const int kFlagSpecial = 32;
// Set for the 'X' conversion; selects both the digit table and the "0X" prefix.
const int kFlagUpperCase = 64;

// How wide the integer argument is. The kLength64 group is read as unsigned long long, which
// relies on long, size_t and the other types named there being 64 bits wide.
enum Length {
	kLengthDefault,
	kLengthChar,	// "hh"
	kLengthShort,	// 'h'
	kLength64		// 'l', "ll", 'L', 'j', 't', 'z'
};

const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// 2^64: the first value that no longer fits an unsigned 64-bit integer.
const double kTwoPower64 = 18446744073709551616.0;


// The output cursor: stores what fits, counts everything.
class Buffer {
public:
								Buffer(char* buffer, size_t size);

			void				PutCharacter(char c);
			void				PutPadding(int64 count);
			void				PutRepeated(char c, int64 count);
			void				PutString(const char* text, int64 length);

			void				Terminate();
			size_t				BytesWritten() const { return fBytesWritten; }

private:
			size_t				_Room(size_t count) const;

			// The next byte to store into; it stops moving once fSize bytes are stored.
			char*				fCurrent;
			// The whole capacity, including the byte that Terminate() needs for the NUL.
			size_t				fSize;
			// Also counts what did not fit, so it may exceed fSize. It becomes the result of
			// vsnprintf() and the value stored by '%n'.
			size_t				fBytesWritten;
};


// One parsed conversion, without its specifier. A width or precision of -1 means that the format
// gave none.
struct Conversion {
	int		flags;
	int		width;
	int		precision;
	Length	length;
};


Buffer::Buffer(char* buffer, size_t size)
	:
	fCurrent(buffer),
	fSize(size),
	fBytesWritten(0)
{
}


void
Buffer::PutCharacter(char c)
{
	// Even the last byte may be filled here; Terminate() takes it back for the NUL if the output
	// turns out to be cut.
	if (fBytesWritten < fSize)
		*fCurrent++ = c;
	fBytesWritten++;
}


void
Buffer::PutPadding(int64 count)
{
	PutRepeated(' ', count);
}


void
Buffer::PutRepeated(char c, int64 count)
{
	// Callers pass the width minus the length without checking its sign, so a zero or negative
	// count is an ordinary case: the text already fills its field.
	if (count <= 0)
		return;
	size_t stored = _Room(count);
	memset(fCurrent, c, stored);
	fCurrent += stored;
	fBytesWritten += count;
}


void
Buffer::PutString(const char* text, int64 length)
{
	if (length <= 0)
		return;
	size_t stored = _Room(length);
	memcpy(fCurrent, text, stored);
	fCurrent += stored;
	fBytesWritten += length;
}


// The NUL goes after the last stored byte, or over it when the output was cut.
void
Buffer::Terminate()
{
	// With a size of 0 there is no byte to write, and fCurrent[-1] would lie before the buffer.
	if (fSize == 0)
		return;
	// With size 4 and the output "abcdef", "abcd" is stored and the 'd' is then overwritten,
	// leaving "abc" while the count stays 6.
	if (fBytesWritten < fSize)
		*fCurrent = '\0';
	else
		fCurrent[-1] = '\0';
}


size_t
Buffer::_Room(size_t count) const
{
	// Once the count has passed the size, the unsigned subtraction below would wrap to a huge
	// room.
	if (fBytesWritten >= fSize)
		return 0;
	return min_c(count, fSize - fBytesWritten);
}


// Writes the digits of value backwards, ending before end; returns their count.
int
put_digits(char* end, uint64 value, int base, const char* digits)
{
	int count = 0;
	// The test comes last so that the value 0 still yields one digit.
	do {
		*--end = digits[value % base];
		value /= base;
		count++;
	} while (value != 0);
	return count;
}


// The sign to print, or NUL for none, which callers must not print. A '+' flag wins over a space
// flag.
char
sign_character(bool negative, int flags)
{
	if (negative)
		return '-';
	if ((flags & kFlagPlus) != 0)
		return '+';
	if ((flags & kFlagSpace) != 0)
		return ' ';
	return '\0';
}


// Lays out a number as spaces, sign, prefix, zeros, digits, spaces. What is left of the width goes
// to just one of the three padding places. For "%+08d" and 42, the sign and two digits leave 5 of
// the 8 columns, filled with zeros after the sign: "+0000042".
void
number(Buffer& buffer, uint64 value, int base, int width, int precision,
	int flags)
{
	if ((flags & kFlagLeft) != 0)
		flags &= ~kFlagZeroPad;
	char pad = (flags & kFlagZeroPad) != 0 ? '0' : ' ';
	const char* digits
		= (flags & kFlagUpperCase) != 0 ? kUpperDigits : kLowerDigits;

	// 64-bit arithmetic: widths and precisions may each be up to INT_MAX.
	int64 remaining = width;
	char sign = '\0';
	if ((flags & kFlagSigned) != 0) {
		bool negative = (int64)value < 0;
		// The negation is done on the unsigned value, so the smallest 64-bit integer also works:
		// its magnitude 2^63 fits uint64 but not int64.
		if (negative)
			value = -value;
		sign = sign_character(negative, flags);
		if (sign != '\0')
			remaining--;
	}

	const char* prefix = "";
	int prefixLength = 0;
	if ((flags & kFlagSpecial) != 0 && base == 16) {
		prefix = (flags & kFlagUpperCase) != 0 ? "0X" : "0x";
		prefixLength = 2;
	} else if ((flags & kFlagSpecial) != 0 && base == 8) {
		prefix = "0";
		prefixLength = 1;
	}
	remaining -= prefixLength;

	// The longest case is octal: 64 bits take 22 digits.
	char text[24];
	int count = put_digits(text + sizeof(text), value, base, digits);
	// An absent precision is -1 and loses against the count, which is at least 1, so it asks for
	// no extra zeros.
	int64 minimumDigits = max_c<int64>(precision, count);
	remaining -= minimumDigits;

	// Space padding must precede the sign and prefix, whereas zero padding must follow them.
	// Clearing the remainder keeps the later steps from padding again.
	if ((flags & (kFlagZeroPad | kFlagLeft)) == 0) {
		buffer.PutPadding(remaining);
		remaining = 0;
	}
	if (sign != '\0')
		buffer.PutCharacter(sign);
	buffer.PutString(prefix, prefixLength);
	// A remainder at this point comes from zero padding; with left alignment it is kept for the
	// spaces at the end.
	if ((flags & kFlagLeft) == 0) {
		buffer.PutRepeated(pad, remaining);
		remaining = 0;
	}
	buffer.PutRepeated('0', minimumDigits - count);
	buffer.PutString(text + sizeof(text) - count, count);
	buffer.PutPadding(remaining);
}


// A text padded with spaces to the width; the sign stays outside the width.
void
put_justified(Buffer& buffer, char sign, const char* text, int64 length,
	int width, int flags)
{
	bool left = (flags & kFlagLeft) != 0;
	if (!left)
		buffer.PutPadding(width - length);
	if (sign != '\0')
		buffer.PutCharacter(sign);
	buffer.PutString(text, length);
	if (left)
		buffer.PutPadding(width - length);
}


// Integer part and up to three decimals without trailing zeros.
void
floating(Buffer& buffer, double value, int width, int flags)
{
	bool negative = value < 0;
	if (negative)
		value = -value;
	char sign = sign_character(negative, flags);

	char text[32];
	char* end = text + sizeof(text);
	int length;
	// NaN is the one value unequal to itself. It must be caught before the conversions to uint64
	// below, which are undefined for it.
	if (value != value) {
		memcpy(text, "nan", 3);
		length = 3;
	} else if (value >= kTwoPower64) {
		// Also infinity: the integer part would not fit 64 bits.
		memcpy(text, "inf", 3);
		length = 3;
	} else {
		// Above 2^64 / 1000 a double has no fractional part anyway.
		double scaled = value * 1000;
		// The decimals are cut, not rounded: 1.9999 scales to 1999.9, becomes 1999 and leaves 999.
		// The comparison keeps a scaled value of 2^64 or more away from the conversion, where it
		// would be undefined.
		uint64 thousandths = scaled < kTwoPower64 ? (uint64)scaled % 1000 : 0;
		char* cursor = end;
		if (thousandths != 0) {
			// The leading 1 keeps the zeros after the point: "1005" -> ".005".
			char decimals[4];
			put_digits(decimals + 4, thousandths + 1000, 10, kLowerDigits);
			int decimalCount = 3;
			// For 1.25 the digits are "1250"; dropping one zero leaves a count of 2, and "25" is
			// copied. The loop ends within the decimals because thousandths is not 0.
			while (decimals[decimalCount] == '0')
				decimalCount--;
			cursor -= decimalCount;
			memcpy(cursor, decimals + 1, decimalCount);
			*--cursor = '.';
		}
		cursor -= put_digits(cursor, (uint64)value, 10, kLowerDigits);
		length = end - cursor;
		// Source and destination are parts of the same array and may overlap, hence memmove().
		memmove(text, cursor, length);
	}
	put_justified(buffer, sign, text, length, width, flags);
}


// Fetches one integer argument, widened to 64 bits. The list is passed by pointer so that the
// caller sees it advance. Types narrower than int arrive promoted to int, so they are cut back to
// their width first: 255 becomes -1 for "%hhd" but stays 255 for "%hhu".
uint64
fetch_integer(va_list* args, Length length, bool isSigned)
{
	switch (length) {
		case kLength64:
			return va_arg(*args, unsigned long long);
		case kLengthChar:
		{
			int value = va_arg(*args, int);
			return isSigned ? (uint64)(int64)(int8)value : (uint8)value;
		}
		case kLengthShort:
		{
			int value = va_arg(*args, int);
			return isSigned ? (uint64)(int64)(int16)value : (uint16)value;
		}
		default:
		{
			int value = va_arg(*args, int);
			return isSigned ? (uint64)(int64)value : (uint32)value;
		}
	}
}


// '%n': the count is stored with the width of the pointed-to integer.
void
store_count(va_list* args, Length length, size_t count)
{
	// The argument is taken even if it turns out to be null, so that later conversions still find
	// theirs.
	void* target = va_arg(*args, void*);
	if (target == NULL)
		return;
	switch (length) {
		case kLength64:
			*(int64*)target = count;
			break;
		case kLengthChar:
			*(int8*)target = count;
			break;
		case kLengthShort:
			*(int16*)target = count;
			break;
		default:
			*(int32*)target = count;
			break;
	}
}


// Decimal digits; saturates at INT_MAX.
int
parse_decimal(const char** format)
{
	int value = 0;
	for (; isdigit((unsigned char)**format); (*format)++) {
		int digit = **format - '0';
		// The comparison is made before multiplying, so the signed arithmetic cannot overflow. A
		// saturated value stays at INT_MAX while the remaining digits are consumed.
		value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
	}
	return value;
}


// Collects flags in any order and with repeats, and stops at the first other character. A '0'
// counts as a flag only here; after a nonzero digit it belongs to the width, as in "%10d".
int
parse_flags(const char** format)
{
	int flags = 0;
	for (;; (*format)++) {
		switch (**format) {
			case '0':
				flags |= kFlagZeroPad;
				break;
			case '+':
				flags |= kFlagPlus;
				break;
			case ' ':
				flags |= kFlagSpace;
				break;
			case '-':
				flags |= kFlagLeft;
				break;
			case '#':
				flags |= kFlagSpecial;
				break;
			default:
				return flags;
		}
	}
}


int
parse_width(const char** format, va_list* args, int* flags)
{
	if (isdigit((unsigned char)**format))
		return parse_decimal(format);
	if (**format != '*')
		return -1;
	(*format)++;
	int width = va_arg(*args, int);
	// A negative '*' width means left alignment in a field of its magnitude. INT_MIN has no
	// positive counterpart in an int, so it becomes INT_MAX.
	if (width >= 0)
		return width;
	*flags |= kFlagLeft;
	return width == INT_MIN ? INT_MAX : -width;
}


int
parse_precision(const char** format, va_list* args)
{
	if (**format != '.')
		return -1;
	(*format)++;
	// A point without digits gives precision 0, since parse_decimal() then consumes nothing.
	if (**format != '*')
		return parse_decimal(format);
	(*format)++;
	return max_c(va_arg(*args, int), 0);
}


Length
parse_length(const char** format)
{
	switch (**format) {
		case 'h':
			(*format)++;
			if (**format != 'h')
				return kLengthShort;
			(*format)++;
			return kLengthChar;
		case 'l':
			(*format)++;
			if (**format == 'l')
				(*format)++;
			return kLength64;
		case 'L':
		case 'j':
		case 't':
		case 'z':
			(*format)++;
			return kLength64;
		default:
			return kLengthDefault;
	}
}


void
put_integer(Buffer& buffer, char specifier, const Conversion& conversion,
	va_list* args)
{
	int flags = conversion.flags;
	int base = 10;
	// 'u' needs no case: it keeps base 10 and stays unsigned.
	switch (specifier) {
		case 'd':
		case 'i':
			flags |= kFlagSigned;
			break;
		case 'o':
			base = 8;
			break;
		case 'X':
			flags |= kFlagUpperCase;
			base = 16;
			break;
		case 'x':
			base = 16;
			break;
	}
	uint64 value = fetch_integer(args, conversion.length,
		(flags & kFlagSigned) != 0);
	number(buffer, value, base, conversion.width, conversion.precision,
		flags);
}


// "0x" and the digits; without a width, at least 16 digits.
void
put_pointer(Buffer& buffer, const Conversion& conversion, va_list* args)
{
	uint64 value = (addr_t)va_arg(*args, void*);
	int precision = conversion.precision;
	// A null pointer thus prints as "0x" and sixteen zeros. An explicit width turns this minimum
	// off.
	if (conversion.width == -1)
		precision = max_c(precision, 16);
	number(buffer, value, 16, conversion.width, precision,
		conversion.flags | kFlagSpecial);
}


void
put_string(Buffer& buffer, const Conversion& conversion, va_list* args)
{
	const char* text = va_arg(*args, const char*);
	if (text == NULL)
		text = "<NULL>";
	// With a precision, strnlen() reads no further than that many bytes, so the text need not be
	// terminated.
	size_t length = conversion.precision < 0
		? strlen(text) : strnlen(text, conversion.precision);
	put_justified(buffer, '\0', text, length, conversion.width,
		conversion.flags);
}


// Writes one conversion; format points after its '%'. Returns the position
// after the conversion, or the terminating NUL when the format ends inside it.
const char*
put_conversion(Buffer& buffer, const char* format, va_list* args)
{
	// The parts are parsed in the order they have in the format. This also fixes the order of
	// arguments: a '*' width is taken first, then a '*' precision, then the value.
	Conversion conversion;
	conversion.flags = parse_flags(&format);
	conversion.width = parse_width(&format, args, &conversion.flags);
	conversion.precision = parse_precision(&format, args);
	conversion.length = parse_length(&format);

	char specifier = *format;
	switch (specifier) {
		// Stays on the NUL, so that the loop in vsnprintf() ends; stepping over it would read past
		// the format.
		case '\0':
			buffer.PutCharacter('%');
			return format;
		case 'd':
		case 'i':
		case 'u':
		case 'o':
		case 'x':
		case 'X':
			put_integer(buffer, specifier, conversion, args);
			break;
		case 'p':
			put_pointer(buffer, conversion, args);
			break;
		case 'c':
		{
			char c = (char)va_arg(*args, int);
			put_justified(buffer, '\0', &c, 1, conversion.width,
				conversion.flags);
			break;
		}
		case 's':
			put_string(buffer, conversion, args);
			break;
		case 'n':
			store_count(args, conversion.length, buffer.BytesWritten());
			break;
		case 'f':
		case 'F':
		case 'g':
		case 'G':
			floating(buffer, va_arg(*args, double), conversion.width,
				conversion.flags);
			break;
		case '%':
			buffer.PutCharacter('%');
			break;
		// An unknown specifier is echoed without its flags and width and takes no argument for
		// itself: "%5q" prints "%q".
		default:
			buffer.PutCharacter('%');
			buffer.PutCharacter(specifier);
			break;
	}
	return format + 1;
}

}	// namespace


extern "C" int
vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
	Buffer output(buffer, size);
	// A copy, so that its address can be handed to the conversion helpers.
	va_list arguments;
	va_copy(arguments, args);
	while (*format != '\0') {
		if (*format == '%') {
			format = put_conversion(output, format + 1, &arguments);
			continue;
		}
		const char* literal = format;
		// Takes the whole run up to the next '%' so that it is stored with one copy.
		while (*format != '\0' && *format != '%')
			format++;
		output.PutString(literal, format - literal);
	}
	va_end(arguments);
	output.Terminate();

	// A length beyond the range of the result is an overflow.
	if (output.BytesWritten() > (size_t)INT_MAX)
		return -1;
	return (int)output.BytesWritten();
}


extern "C" int
snprintf(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vsnprintf(buffer, size, format, args);
	va_end(args);
	return result;
}


// Nothing is cut here: the buffer must have room for the entire output and its NUL.
extern "C" int
vsprintf(char* buffer, const char* format, va_list args)
{
	return vsnprintf(buffer, SIZE_MAX, format, args);
}


extern "C" int
sprintf(char* buffer, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vsprintf(buffer, format, args);
	va_end(args);
	return result;
}
