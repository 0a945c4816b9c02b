// The test runner: runs every registered test in order and reports.

#include "test.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <host/process.h>

namespace {

// Registered tests as a linked list in order of registration. Both ends are null before any
// constructor runs, so a registrar may run during static initialization.
TestCase* sFirstTest = NULL;
TestCase* sLastTest = NULL;
bool sCurrentFailed = false;
char sContext[256];

const unsigned kPanicTestTimeout = 30;


void
print(const char* format, ...)
{
	char buffer[2048];
	va_list args;
	va_start(args, format);
	int length = vsnprintf(buffer, sizeof(buffer), format, args);
	va_end(args);
	// vsnprintf returns the length the whole text needs, which may exceed the buffer; without the
	// clamp the write would read past it.
	if (length > (int)sizeof(buffer) - 1)
		length = sizeof(buffer) - 1;
	if (length > 0)
		host_write_all(HOST_STDOUT, buffer, length);
}


// The filter is a plain substring of "suite.name", so "fs.mo" also selects "bfs.mount".
bool
matches_filter(const TestCase* test, const char* filter)
{
	if (filter == NULL)
		return true;
	char fullName[256];
	snprintf(fullName, sizeof(fullName), "%s.%s", test->suite, test->name);
	return strstr(fullName, filter) != NULL;
}


// Quotes the text for a message and writes unprintable bytes, quotes and backslashes in hex, a
// newline as \x0a. Text that does not fit is cut without a mark.
void
format_escaped(char* buffer, size_t size, const char* text)
{
	if (text == NULL) {
		snprintf(buffer, size, "(null)");
		return;
	}
	size_t used = 0;
	buffer[used++] = '"';
	// Six bytes are kept for the largest step: four for an escape, one for the closing quote and
	// one for the NUL.
	for (; *text != '\0' && used + 6 < size; text++) {
		unsigned char c = *text;
		if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
			buffer[used++] = c;
		else
			used += snprintf(buffer + used, size - used, "\\x%02x", c);
	}
	buffer[used++] = '"';
	buffer[used] = '\0';
}

}	// namespace


TestRegistrar::TestRegistrar(TestCase* test)
{
	if (sLastTest != NULL)
		sLastTest->next = test;
	else
		sFirstTest = test;
	sLastTest = test;
}


// Records and prints the failure but returns to the caller, so the test runs on unless it returns
// by itself.
void
test_fail(const char* file, int line, const char* format, ...)
{
	sCurrentFailed = true;
	char message[1024];
	va_list args;
	va_start(args, format);
	vsnprintf(message, sizeof(message), format, args);
	va_end(args);
	print("  %s:%d: %s%s%s\n", file, line, sContext,
		sContext[0] != '\0' ? ": " : "", message);
}


bool
test_current_failed()
{
	return sCurrentFailed;
}


void
test_set_context(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	vsnprintf(sContext, sizeof(sContext), format, args);
	va_end(args);
}


void
test_clear_context()
{
	sContext[0] = '\0';
}


// The hex form shows the two's complement bits: -1 gives "-1 (0xffffffffffffffff)".
void
test_format(char* buffer, size_t size, long long value)
{
	snprintf(buffer, size, "%lld (%#llx)", value, value);
}


void
test_format(char* buffer, size_t size, unsigned long long value)
{
	snprintf(buffer, size, "%llu (%#llx)", value, value);
}


void
test_format(char* buffer, size_t size, const void* value)
{
	snprintf(buffer, size, "%p", value);
}


void
test_format(char* buffer, size_t size, bool value)
{
	snprintf(buffer, size, "%s", value ? "true" : "false");
}


bool
test_check_string(bool equal, const char* file, int line,
	const char* leftText, const char* rightText, const char* left,
	const char* right)
{
	// Equal pointers, two nulls included, count as the same; a null and a string differ. Only two
	// non-null pointers reach strcmp.
	bool same = left == right
		|| (left != NULL && right != NULL && strcmp(left, right) == 0);
	if (same == equal)
		return true;
	char leftValue[600];
	char rightValue[600];
	format_escaped(leftValue, sizeof(leftValue), left);
	format_escaped(rightValue, sizeof(rightValue), right);
	test_fail(file, line, "expected %s %s %s\n    left:  %s\n    right: %s",
		leftText, equal ? "==" : "!=", rightText, leftValue, rightValue);
	return false;
}


bool
test_check_memory(const char* file, int line, const char* leftText,
	const char* rightText, const void* left, const void* right, size_t size)
{
	const uint8* a = (const uint8*)left;
	const uint8* b = (const uint8*)right;
	for (size_t i = 0; i < size; i++) {
		if (a[i] == b[i])
			continue;
		test_fail(file, line, "%s and %s differ at byte %zu: %#x != %#x",
			leftText, rightText, i, a[i], b[i]);
		return false;
	}
	return true;
}


// Runs the function in a forked child, whose panic text comes back through a pipe. The check
// passes only if the child exits with 2 and the text contains the expected string.
bool
test_expect_panic(const char* file, int line, const char* expression,
	void (*function)(void*), void* argument, const char* expected)
{
	int fds[2];
	if (host_pipe(fds) < 0) {
		test_fail(file, line, "cannot create a pipe for %s", expression);
		return false;
	}
	int pid = host_fork();
	if (pid == 0) {
		host_close(fds[0]);
		gHostPanicCaptureFd = fds[1];
		// A child that hangs is ended by the alarm, which also closes its end of the pipe and so
		// frees the parent's read.
		host_alarm(kPanicTestTimeout);
		function(argument);
		host_exit(0);
	}
	// Until the parent's own write end is closed, the read below cannot see the end of the pipe.
	// After a failed fork it ends there with nothing, and the pid check reports it.
	host_close(fds[1]);

	char captured[2048];
	size_t length = 0;
	for (;;) {
		ssize_t bytes = host_read(fds[0], captured + length,
			sizeof(captured) - 1 - length);
		if (bytes <= 0)
			break;
		length += bytes;
		if (length == sizeof(captured) - 1)
			break;
	}
	captured[length] = '\0';
	host_close(fds[0]);

	int exitCode = -1;
	if (pid < 0 || host_wait(pid, &exitCode) < 0) {
		test_fail(file, line, "cannot run %s in a child process", expression);
		return false;
	}
	// A function that returns gives 0 here, and one stopped by the alarm 142 (128 + 14).
	if (exitCode != 2) {
		test_fail(file, line, "%s did not panic (exit code %d)", expression,
			exitCode);
		return false;
	}
	if (strstr(captured, expected) == NULL) {
		char expectedValue[600];
		char capturedValue[600];
		format_escaped(expectedValue, sizeof(expectedValue), expected);
		format_escaped(capturedValue, sizeof(capturedValue), captured);
		test_fail(file, line, "%s panicked with %s, expected %s", expression,
			capturedValue, expectedValue);
		return false;
	}
	return true;
}


// Runs all tests, or those whose "suite.name" contains the first argument.
int
host_main(int argc, char** argv)
{
	const char* filter = argc > 1 ? argv[1] : NULL;
	int passed = 0;
	int failed = 0;
	for (TestCase* test = sFirstTest; test != NULL; test = test->next) {
		if (!matches_filter(test, filter))
			continue;
		sCurrentFailed = false;
		test_clear_context();
		test->function();
		print("[%s] %s.%s\n", sCurrentFailed ? "FAIL" : " OK ", test->suite,
			test->name);
		if (sCurrentFailed)
			failed++;
		else
			passed++;
	}
	print("%d passed, %d failed\n", passed, failed);
	// A run in which no test passed counts as failed, so a filter that matches nothing is noticed.
	return failed == 0 && passed > 0 ? 0 : 1;
}
