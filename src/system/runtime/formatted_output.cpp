// TEMPORARY: minimal formatter so that the tree links; replaced by the full
// formatter.

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

extern "C" int
vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
	size_t written = 0;
	auto put = [&](char c) {
		if (written + 1 < size)
			buffer[written] = c;
		written++;
	};
	for (; *format != '\0'; format++) {
		if (*format != '%') {
			put(*format);
			continue;
		}
		format++;
		bool isLong = false;
		while (*format == 'l' || *format == 'z' || *format == '#'
			|| *format == '.' || *format == '*' || (*format >= '0' && *format <= '9')) {
			if (*format == 'l' || *format == 'z')
				isLong = true;
			if (*format == '*')
				va_arg(args, int);
			format++;
		}
		char digits[32];
		int count = 0;
		unsigned long long value = 0;
		int base = 10;
		switch (*format) {
			case 's': {
				const char* text = va_arg(args, const char*);
				if (text == NULL)
					text = "<NULL>";
				while (*text != '\0')
					put(*text++);
				continue;
			}
			case 'c':
				put((char)va_arg(args, int));
				continue;
			case 'd': case 'i': {
				long long signedValue = isLong ? va_arg(args, long long)
					: va_arg(args, int);
				if (signedValue < 0) {
					put('-');
					value = -(unsigned long long)signedValue;
				} else
					value = signedValue;
				break;
			}
			case 'p':
				put('0');
				put('x');
				value = (unsigned long long)va_arg(args, void*);
				base = 16;
				break;
			case 'x': case 'X':
				base = 16;
				// fall through
			case 'u':
				value = isLong ? va_arg(args, unsigned long long)
					: va_arg(args, unsigned int);
				break;
			default:
				put(*format);
				continue;
		}
		do {
			digits[count++] = "0123456789abcdef"[value % base];
			value /= base;
		} while (value != 0);
		while (count > 0)
			put(digits[--count]);
	}
	if (size > 0)
		buffer[written < size ? written : size - 1] = '\0';
	return (int)written;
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


extern "C" int
vsprintf(char* buffer, const char* format, va_list args)
{
	return vsnprintf(buffer, ~(size_t)0 >> 1, format, args);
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
