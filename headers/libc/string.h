/*
 * Declares the memory and string functions of the loader's C library, together with the calls that
 * turn an error value into text. The caller provides the room for what they copy, except for
 * strdup and strndup.
 */
#ifndef _KELVO_STRING_H
#define _KELVO_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The two ranges must not overlap; memmove allows that. */
void* memcpy(void* dest, const void* source, size_t length);
void* memmove(void* dest, const void* source, size_t length);
void* memset(void* dest, int value, size_t length);
int memcmp(const void* a, const void* b, size_t length);
void* memchr(const void* source, int value, size_t length);

size_t strlen(const char* text);
size_t strnlen(const char* text, size_t maxLength);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t length);
int strcasecmp(const char* a, const char* b);
int strncasecmp(const char* a, const char* b, size_t length);
char* strcpy(char* dest, const char* source);
/* Writes no NUL when source has length or more characters. */
char* strncpy(char* dest, const char* source, size_t length);
/* Returns the length of source, so a result of size or more means the copy was cut short. */
size_t strlcpy(char* dest, const char* source, size_t size);
/* Here size is the whole buffer, including the text already in dest. */
size_t strlcat(char* dest, const char* source, size_t size);
char* strcat(char* dest, const char* source);
/* Here length limits only the characters appended; the NUL needs one more byte. */
char* strncat(char* dest, const char* source, size_t length);
char* strchr(const char* text, int c);
char* strrchr(const char* text, int c);
char* strstr(const char* text, const char* part);
size_t strspn(const char* text, const char* accept);
size_t strcspn(const char* text, const char* reject);
/* The copy is allocated, and the caller releases it with free. */
char* strdup(const char* text);
char* strndup(const char* text, size_t maxLength);

char* strerror(int error);
int strerror_r(int error, char* buffer, size_t size);
char* strerror_l(int error, void* locale);

#ifdef __cplusplus
}
#endif

#endif
