// The console streams: formatted and plain output to a console node.

#include <stdio.h>
#include <string.h>

#include <boot/vfs.h>

// Formats text on the stack and passes it to the stream's Write(); the variants without a stream
// argument use stdout. While a stream is NULL, formatted output is dropped but still reports its
// length, whereas fputc() and fputs() return STATUS_BAD_DESCRIPTOR.
FILE* stdin = NULL;
FILE* stdout = NULL;
FILE* stderr = NULL;

static const size_t kFormatBufferSize = 512;


extern "C" int
vfprintf(FILE* stream, const char* format, va_list args)
{
	char buffer[kFormatBufferSize];
	int length = vsnprintf(buffer, sizeof(buffer), format, args);
	if (length <= 0)
		return length;
	// vsnprintf() returns the length the full text would have had. Output of 600 characters is cut
	// to the 511 actually in the buffer, so that Write() does not read past its end.
	if ((size_t)length > kFormatBufferSize - 1)
		length = kFormatBufferSize - 1;
	if (stream == NULL)
		return length;
	stream->Write(buffer, length);
	return length;
}


extern "C" int
fprintf(FILE* stream, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vfprintf(stream, format, args);
	va_end(args);
	return result;
}


extern "C" int
vprintf(const char* format, va_list args)
{
	return vfprintf(stdout, format, args);
}


extern "C" int
printf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vfprintf(stdout, format, args);
	va_end(args);
	return result;
}


extern "C" int
fputc(int c, FILE* stream)
{
	if (stream == NULL)
		return STATUS_BAD_DESCRIPTOR;
	char character = (char)c;
	ssize_t written = stream->Write(&character, 1);
	return written == 1 ? c : (int)written;
}


extern "C" int
putc(int c)
{
	return fputc(c, stdout);
}


extern "C" int
putchar(int c)
{
	return fputc(c, stdout);
}


extern "C" int
fputs(const char* text, FILE* stream)
{
	if (stream == NULL)
		return STATUS_BAD_DESCRIPTOR;
	ssize_t result = stream->Write(text, strlen(text));
	// The newline that puts() needs is added here; the returned count covers the text alone.
	stream->Write("\n", 1);
	return (int)result;
}


extern "C" int
puts(const char* text)
{
	return fputs(text, stdout);
}
