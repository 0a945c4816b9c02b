#ifndef _KELVO_ASSERT_H
#define _KELVO_ASSERT_H

#ifdef __cplusplus
extern "C"
#endif
void __assert_failed(const char* file, int line, const char* expression)
	__attribute__((noreturn));

/* The build maps __FILE__ to the path inside the source tree, so the panic
   names "src/.../file" as the conventions ask. */
#ifdef NDEBUG
#	define assert(expression) ((void)0)
#else
#	define assert(expression) \
	((expression) ? (void)0 : __assert_failed(__FILE__, __LINE__, #expression))
#endif

#endif
