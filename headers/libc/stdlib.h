/*
 * Declares the heap, sorting and searching, and number parsing functions of the loader's C
 * library.
 */
#ifndef _KELVO_STDLIB_H
#define _KELVO_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
/* May move the block; keep the old pointer until the result is known, since a failure leaves the
   old block allocated. */
void* realloc(void* address, size_t newSize);
void free(void* address);

void qsort(void* base, size_t count, size_t elementSize,
	int (*compare)(const void*, const void*));
/* The array must already be in the order that compare defines. */
void* bsearch(const void* key, const void* base, size_t count,
	size_t elementSize, int (*compare)(const void*, const void*));

int abs(int value);
long labs(long value);
long long llabs(long long value);
long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);
long long strtoll(const char* text, char** end, int base);
unsigned long long strtoull(const char* text, char** end, int base);
/* Cannot report bad input; strtol can, through end. */
int atoi(const char* text);

#ifdef __cplusplus
}
#endif

#endif
