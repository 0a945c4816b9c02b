#ifndef _KELVO_ASSERT_H
#define _KELVO_ASSERT_H

#ifdef __cplusplus
extern "C"
#endif
void __assert_failed(const char* file, int line, const char* expression)
	__attribute__((noreturn));

/* The build maps __FILE__ to the path inside the source tree, so the panic
   names "src/.../file" as the conventions ask. */
/* The expression is macro-expanded before it is turned into text, so the
   message shows what the compiler saw (NULL appears as __null). */
#ifdef NDEBUG
#	define assert(expression) ((void)0)
#else
#	define assert(expression) __kelvo_assert(expression)
#	define __kelvo_assert(expression) \
	((expression) ? (void)0 : __assert_failed(__FILE__, __LINE__, #expression))
#endif

#endif
