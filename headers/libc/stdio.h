/*
 * Declares formatted and plain text output to memory buffers and to console streams. FILE is only
 * an incomplete type here, so users pass the pointers on without seeing the node behind them.
 */
#ifndef _KELVO_STDIO_H
#define _KELVO_STDIO_H

#include <stdarg.h>
#include <stddef.h>

/* A stream is the console node it writes to. */
#ifdef __cplusplus
class ConsoleNode;
typedef ConsoleNode FILE;
extern "C" {
#else
typedef struct ConsoleNode FILE;
#endif

extern FILE* stdin;
extern FILE* stdout;
extern FILE* stderr;

int vsnprintf(char* buffer, size_t size, const char* format, va_list args);
/* The attribute lets the compiler check the arguments: parameter 3 is the format, and its values
   start at parameter 4. */
int snprintf(char* buffer, size_t size, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
/* Takes no buffer size, so the caller must provide room for the whole text and its NUL. */
int vsprintf(char* buffer, const char* format, va_list args);
int sprintf(char* buffer, const char* format, ...)
	__attribute__((format(printf, 2, 3)));

int vfprintf(FILE* stream, const char* format, va_list args);
int fprintf(FILE* stream, const char* format, ...)
	__attribute__((format(printf, 2, 3)));
int vprintf(const char* format, va_list args);
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int fputc(int c, FILE* stream);
/* Takes no stream, unlike putc in standard C. */
int putc(int c);
int putchar(int c);
int fputs(const char* text, FILE* stream);
int puts(const char* text);

#ifdef __cplusplus
}
#endif

#endif
