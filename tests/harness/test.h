#ifndef KELVO_TEST_HARNESS_H
#define KELVO_TEST_HARNESS_H

// A small test harness for freestanding loader code running as a host
// process. Tests register themselves with TEST(); the binary runs every test
// in registration order and ends with "N passed, N failed".

#include <string.h>

#include <system/defs.h>

struct TestCase {
	const char* suite;
	const char* name;
	void (*function)();
	TestCase* next;
};

struct TestRegistrar {
	TestRegistrar(TestCase* test);
};

// Records a failure of the running test; the message is printed at once.
void test_fail(const char* file, int line, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
bool test_current_failed();

// Runs function(argument) in a child process and checks that it panics with
// a message that contains expected. Returns true when it did.
bool test_expect_panic(const char* file, int line, const char* expression,
	void (*function)(void*), void* argument, const char* expected);

// Printing of compared values.
void test_format(char* buffer, size_t size, long long value);
void test_format(char* buffer, size_t size, unsigned long long value);
void test_format(char* buffer, size_t size, const void* value);
void test_format(char* buffer, size_t size, bool value);
inline void test_format(char* buffer, size_t size, int value)
	{ test_format(buffer, size, (long long)value); }
inline void test_format(char* buffer, size_t size, long value)
	{ test_format(buffer, size, (long long)value); }
inline void test_format(char* buffer, size_t size, short value)
	{ test_format(buffer, size, (long long)value); }
inline void test_format(char* buffer, size_t size, signed char value)
	{ test_format(buffer, size, (long long)value); }
inline void test_format(char* buffer, size_t size, char value)
	{ test_format(buffer, size, (long long)value); }
inline void test_format(char* buffer, size_t size, unsigned int value)
	{ test_format(buffer, size, (unsigned long long)value); }
inline void test_format(char* buffer, size_t size, unsigned long value)
	{ test_format(buffer, size, (unsigned long long)value); }
inline void test_format(char* buffer, size_t size, unsigned short value)
	{ test_format(buffer, size, (unsigned long long)value); }
inline void test_format(char* buffer, size_t size, unsigned char value)
	{ test_format(buffer, size, (unsigned long long)value); }

// Both sides are evaluated exactly once.
template<typename Compare, typename A, typename B>
bool
test_check_compare(Compare compare, const char* file, int line,
	const char* operation, const char* leftText, const char* rightText,
	const A& left, const B& right)
{
	if (compare(left, right))
		return true;
	char leftValue[64];
	char rightValue[64];
	test_format(leftValue, sizeof(leftValue), left);
	test_format(rightValue, sizeof(rightValue), right);
	test_fail(file, line, "expected %s %s %s\n    left:  %s\n    right: %s",
		leftText, operation, rightText, leftValue, rightValue);
	return false;
}

bool test_check_string(bool equal, const char* file, int line,
	const char* leftText, const char* rightText, const char* left,
	const char* right);
bool test_check_memory(const char* file, int line, const char* leftText,
	const char* rightText, const void* left, const void* right, size_t size);

#define TEST(suite, name) \
	static void test_##suite##_##name(); \
	static TestCase sTestCase_##suite##_##name \
		= { #suite, #name, test_##suite##_##name, NULL }; \
	static TestRegistrar sTestRegistrar_##suite##_##name( \
		&sTestCase_##suite##_##name); \
	static void test_##suite##_##name()

#define TEST_COMPARE_(left, operation, right) \
	test_check_compare( \
		[](const auto& a, const auto& b) { return a operation b; }, \
		__FILE__, __LINE__, #operation, #left, #right, (left), (right))

#define EXPECT_EQ(left, right) TEST_COMPARE_(left, ==, right)
#define EXPECT_NE(left, right) TEST_COMPARE_(left, !=, right)
#define EXPECT_LT(left, right) TEST_COMPARE_(left, <, right)
#define EXPECT_LE(left, right) TEST_COMPARE_(left, <=, right)
#define EXPECT_GT(left, right) TEST_COMPARE_(left, >, right)
#define EXPECT_GE(left, right) TEST_COMPARE_(left, >=, right)
#define EXPECT_TRUE(value) TEST_COMPARE_((bool)(value), ==, true)
#define EXPECT_FALSE(value) TEST_COMPARE_((bool)(value), ==, false)

#define EXPECT_STREQ(left, right) \
	test_check_string(true, __FILE__, __LINE__, #left, #right, (left), (right))
#define EXPECT_STRNE(left, right) \
	test_check_string(false, __FILE__, __LINE__, #left, #right, (left), \
		(right))
#define EXPECT_MEMEQ(left, right, size) \
	test_check_memory(__FILE__, __LINE__, #left, #right, (left), (right), \
		(size))

// The ASSERT_ forms end the test at a failure.
#define ASSERT_EQ(left, right) do { if (!EXPECT_EQ(left, right)) return; } while (0)
#define ASSERT_NE(left, right) do { if (!EXPECT_NE(left, right)) return; } while (0)
#define ASSERT_LT(left, right) do { if (!EXPECT_LT(left, right)) return; } while (0)
#define ASSERT_LE(left, right) do { if (!EXPECT_LE(left, right)) return; } while (0)
#define ASSERT_GT(left, right) do { if (!EXPECT_GT(left, right)) return; } while (0)
#define ASSERT_GE(left, right) do { if (!EXPECT_GE(left, right)) return; } while (0)
#define ASSERT_TRUE(value) do { if (!EXPECT_TRUE(value)) return; } while (0)
#define ASSERT_FALSE(value) do { if (!EXPECT_FALSE(value)) return; } while (0)
#define ASSERT_STREQ(left, right) \
	do { if (!EXPECT_STREQ(left, right)) return; } while (0)

// Checks that the statement panics with a message containing expected. The
// statement runs in a child process, so the state it breaks stays there.
template<typename Function>
bool
test_expect_panic_in(const char* file, int line, const char* expression,
	Function function, const char* expected)
{
	return test_expect_panic(file, line, expression,
		[](void* callable) { (*(Function*)callable)(); }, &function, expected);
}

#define EXPECT_PANIC(statement, expected) \
	test_expect_panic_in(__FILE__, __LINE__, #statement, \
		[&]() { statement; }, (expected))

// Table-driven tests: iterate over a static array of cases.
#define TEST_CASE_COUNT(table) (sizeof(table) / sizeof((table)[0]))

// Prefixes the failure messages of the current table row.
void test_set_context(const char* format, ...)
	__attribute__((format(printf, 1, 2)));
void test_clear_context();

#endif
