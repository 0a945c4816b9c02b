// Settings texts: the grammar, the handles, the lookup by name in the kernel
// arguments' records and in files, and the queries.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <boot/driver_settings.h>
#include <boot/driver_settings_parser.h>
#include <boot/heap.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>

#include "memory_tree.h"
#include "settings_records.h"
#include "test.h"

namespace {

// A tree as text: parameters of one level separated by ";", each its name,
// then ":" and its quoted values separated by ",", then its nested
// parameters in braces.
struct Rendering {
	char text[2048];
	size_t length;

	Rendering() : length(0) { text[0] = '\0'; }

	void Add(const char* part)
	{
		// snprintf() returns the length the whole part would have had, even when it was cut. With
		// length 2040 and a part of 20 characters the sum is 2060; setting it back to 2047 keeps
		// the remaining size from wrapping around at the next call.
		length += snprintf(text + length, sizeof(text) - length, "%s", part);
		if (length >= sizeof(text))
			length = sizeof(text) - 1;
	}

	// Calls itself for nested parameters, so "a 1 { b }" becomes a:"1"{b}. Values are copied
	// without escaping: a value that is itself a quote shows up as three quotes in a row.
	void AddParameters(const driver_parameter* parameters, int32 count)
	{
		for (int32 i = 0; i < count; i++) {
			const driver_parameter& parameter = parameters[i];
			if (i > 0)
				Add(";");
			Add(parameter.name);
			for (int32 j = 0; j < parameter.value_count; j++) {
				Add(j == 0 ? ":\"" : ",\"");
				Add(parameter.values[j]);
				Add("\"");
			}
			if (parameter.parameter_count > 0) {
				Add("{");
				AddParameters(parameter.parameters, parameter.parameter_count);
				Add("}");
			}
		}
	}
};


// Records and mounted volumes are global state that lookups by name would find, so each test
// starts by dropping them.
void
reset()
{
	memory_tree_reset_vfs();
	gKernelArgs.driver_settings = NULL;
}



// The handle's tree as text, or "(null)"; the handle is unloaded.
const char*
render_and_unload(void* handle)
{
	// Static, so that the returned text outlives the call; the next call overwrites it, so a
	// result must be compared before another one is made.
	static Rendering sRendering;
	sRendering = Rendering();
	// Keeps a failed parse apart from a text without parameters, which gives an empty string.
	if (handle == NULL)
		return "(null)";
	const driver_settings* settings = get_driver_settings(handle);
	if (settings == NULL)
		return "(no settings)";
	// Must come before the unloading, because the names and values belong to the handle.
	sRendering.AddParameters(settings->parameters, settings->parameter_count);
	if (unload_driver_settings(handle) != STATUS_OK)
		return "(unload failed)";
	return sRendering.text;
}


// count blocks, each holding the next: "p0 { p1 { ... } }".
void
make_nested_text(char* buffer, size_t size, int count)
{
	// Writes one name more than there are blocks: a count of 2 gives "p0 { p1 { p2 } }". The
	// buffer must hold the whole text, as the remaining size is not checked.
	size_t length = 0;
	for (int i = 0; i <= count; i++) {
		length += snprintf(buffer + length, size - length, "p%d%s", i,
			i < count ? " { " : "");
	}
	for (int i = 0; i < count; i++)
		length += snprintf(buffer + length, size - length, " }");
}


const char* const kExampleText =
	"# comment\n"
	"disable_smp true\n"
	"sample_option 1024 768 32; other=1\n"
	"BlockedEntries {\n"
	"    system/add-ons/kernel/drivers/bin/usb_disk\n"
	"}\n";

// The comment leaves no trace, "other=1" reads like "other 1", and the line inside the block
// becomes a parameter without values.
const char* const kExampleTree =
	"disable_smp:\"true\";"
	"sample_option:\"1024\",\"768\",\"32\";"
	"other:\"1\";"
	"BlockedEntries{system/add-ons/kernel/drivers/bin/usb_disk}";

// For a text that must fail, tree is NULL, and the test expects "(null)" from the handle in its
// place.
struct GrammarCase {
	const char* text;
	status_code status;
	const char* tree;
};

// Some rules are easy to miss. An equals sign ends the name and the first value, but belongs to
// the word in later values: "a b=c" has two values, while "a x y=z" keeps "y=z" whole. A closing
// quote ends its word, so 'x'y gives two. A brace counts only as a word of its own, which is why
// "a {b}" never closes its block and "a{ b" names a parameter "a{". An opening brace may follow
// one line feed but not a blank line.
const GrammarCase kGrammarCases[] = {
	// values and line ends
	{ "", STATUS_OK, "" },
	{ "a b c", STATUS_OK, "a:\"b\",\"c\"" },
	{ "a\nb c", STATUS_OK, "a;b:\"c\"" },
	{ "a 1; b 2;c", STATUS_OK, "a:\"1\";b:\"2\";c" },
	{ "a;;\n;b", STATUS_OK, "a;b" },
	{ "a 1\r\nb 2\r\n", STATUS_OK, "a:\"1\";b:\"2\"" },
	{ " \t a \t b \t ", STATUS_OK, "a:\"b\"" },
	{ "a x\n  y z", STATUS_OK, "a:\"x\";y:\"z\"" },
	// assignments
	{ "a=b=c", STATUS_OK, "a:\"b\",\"c\"" },
	{ "a x y=z", STATUS_OK, "a:\"x\",\"y=z\"" },
	{ "a = b", STATUS_OK, "a:\"b\"" },
	{ "a b", STATUS_OK, "a:\"b\"" },
	{ "a=b", STATUS_OK, "a:\"b\"" },
	{ "a == = b", STATUS_OK, "a:\"b\"" },
	{ "a b=c", STATUS_OK, "a:\"b\",\"c\"" },
	{ "a b =c", STATUS_OK, "a:\"b\",\"=c\"" },
	{ "a =\nb", STATUS_OK, "a;b" },
	{ "a\n=b", STATUS_OK, "a;:\"b\"" },
	// quotes and escapes
	{ "name 'two words'", STATUS_OK, "name:\"two words\"" },
	{ "name two\\ words", STATUS_OK, "name:\"two words\"" },
	{ "name \"it's\"", STATUS_OK, "name:\"it's\"" },
	{ "name 'it\\'s'", STATUS_OK, "name:\"it's\"" },
	{ "name 'a\nb' c", STATUS_OK, "name:\"a\nb\",\"c\"" },
	{ "name 'x'y", STATUS_OK, "name:\"x\",\"y\"" },
	{ "name '' x", STATUS_OK, "name:\"\",\"x\"" },
	{ "'a b' 'c=d'", STATUS_OK, "a b:\"c=d\"" },
	{ "a \\\\ \\\" \\# \\{", STATUS_OK, "a:\"\\\",\"\"\",\"#\",\"{\"" },
	{ "a=\\=b", STATUS_OK, "a:\"=b\"" },
	{ "a b\\\nc", STATUS_OK, "a:\"b\nc\"" },
	{ "name 'open", STATUS_BAD_DATA, NULL },
	{ "name \"open'", STATUS_BAD_DATA, NULL },
	{ "name 'open\n}\n", STATUS_BAD_DATA, NULL },
	{ "a { b 'x }", STATUS_BAD_DATA, NULL },
	{ "a b\\", STATUS_BAD_DATA, NULL },
	{ "a 'b\\", STATUS_BAD_DATA, NULL },
	// comments
	{ "# only a comment", STATUS_OK, "" },
	{ "a 1 # comment without a line feed", STATUS_OK, "a:\"1\"" },
	{ "#\n#\na # b\n# c ; d\ne", STATUS_OK, "a;e" },
	{ "a b#c", STATUS_OK, "a:\"b#c\"" },
	{ "a {\n# }\nb }", STATUS_OK, "a{b}" },
	// blocks
	{ "a { b { c } }", STATUS_OK, "a{b{c}}" },
	{ "a {\n\tb 1\n}\nc", STATUS_OK, "a{b:\"1\"};c" },
	{ "a\n{\n b\n}", STATUS_OK, "a{b}" },
	{ "a 1 2\n{ b }", STATUS_OK, "a:\"1\",\"2\"{b}" },
	{ "a { b } c { d }", STATUS_OK, "a{b};c{d}" },
	{ "a {\n}\nb", STATUS_OK, "a;b" },
	{ "a { b c; d } e", STATUS_OK, "a{b:\"c\";d};e" },
	{ "a\n\n{ b }", STATUS_ERROR, NULL },
	{ "}", STATUS_ERROR, NULL },
	{ "a }", STATUS_ERROR, NULL },
	{ "a {", STATUS_ERROR, NULL },
	{ "a { b", STATUS_ERROR, NULL },
	{ "a {b}", STATUS_ERROR, NULL },
	{ "a{ b", STATUS_OK, "a{:\"b\"" },
	{ "a{ b }", STATUS_ERROR, NULL },
	{ "a { b { c }", STATUS_ERROR, NULL },
	{ "a { } }", STATUS_ERROR, NULL },
};

}	// namespace


TEST(DriverSettingsGrammar, Cases)
{
	reset();
	for (size_t i = 0; i < TEST_CASE_COUNT(kGrammarCases); i++) {
		const GrammarCase& testCase = kGrammarCases[i];
		test_set_context("case %zu: \"%s\"", i, testCase.text);

		// The parser changes the text it is given, so it needs a writable copy of the literal.
		char* text = strdup(testCase.text);
		driver_settings settings;
		EXPECT_EQ(parse_driver_settings_text(text, &settings), testCase.status);
		if (testCase.status != STATUS_OK) {
			// A failure must leave an empty tree, so that the freeing below is valid for every
			// row.
			EXPECT_EQ(settings.parameter_count, 0);
			EXPECT_TRUE(settings.parameters == NULL);
		}
		free_driver_parameters(settings.parameters, settings.parameter_count);
		// Freed last, since the strings of the tree point into this text.
		free(text);

		// Runs the same row through the handle functions, which report a failure only as NULL,
		// without its status.
		EXPECT_STREQ(render_and_unload(
				parse_driver_settings_string(testCase.text)),
			testCase.tree != NULL ? testCase.tree : "(null)");
	}
	test_clear_context();
}


TEST(DriverSettingsGrammar, ExampleText)
{
	reset();
	EXPECT_STREQ(render_and_unload(parse_driver_settings_string(kExampleText)),
		kExampleTree);

	void* handle = parse_driver_settings_string(kExampleText);
	ASSERT_TRUE(handle != NULL);
	const driver_settings* settings = get_driver_settings(handle);
	ASSERT_EQ(settings->parameter_count, 4);
	// The fourth parameter is the block; the path in it must be a nested parameter's name, not a
	// value of the block.
	const driver_parameter& blocked = settings->parameters[3];
	EXPECT_EQ(blocked.value_count, 0);
	ASSERT_EQ(blocked.parameter_count, 1);
	EXPECT_EQ(blocked.parameters[0].value_count, 0);
	EXPECT_EQ(blocked.parameters[0].parameter_count, 0);
	EXPECT_EQ(unload_driver_settings(handle), STATUS_OK);
}


TEST(DriverSettingsGrammar, BlocksNestEightDeepButNotNine)
{
	reset();
	char text[512];
	// Opens eight blocks, the most that is allowed, with "p8" inside the innermost one.
	make_nested_text(text, sizeof(text), MAX_DRIVER_SETTINGS_LEVEL);
	void* handle = parse_driver_settings_string(text);
	ASSERT_TRUE(handle != NULL);
	const driver_parameter* parameter = get_driver_settings(handle)->parameters;
	// Goes down one block per step, from "p0" at the top to "p8" after eight steps.
	for (int level = 0; level < MAX_DRIVER_SETTINGS_LEVEL; level++) {
		ASSERT_EQ(parameter->parameter_count, 1);
		parameter = parameter->parameters;
	}
	EXPECT_STREQ(parameter->name, "p8");
	EXPECT_EQ(parameter->parameter_count, 0);
	EXPECT_EQ(unload_driver_settings(handle), STATUS_OK);

	// One block more must fail with its own status, which tells too much nesting apart from
	// unbalanced braces.
	make_nested_text(text, sizeof(text), MAX_DRIVER_SETTINGS_LEVEL + 1);
	char* copy = strdup(text);
	driver_settings settings;
	EXPECT_EQ(parse_driver_settings_text(copy, &settings),
		STATUS_TOO_MANY_LINKS);
	free(copy);
	EXPECT_TRUE(parse_driver_settings_string(text) == NULL);

	// an empty ninth block is refused as well
	copy = strdup("a { b { c { d { e { f { g { h { i { } } } } } } } } }");
	// The limit applies when the brace opens, not when a parameter appears inside.
	EXPECT_EQ(parse_driver_settings_text(copy, &settings),
		STATUS_TOO_MANY_LINKS);
	free(copy);
}


TEST(DriverSettingsGrammar, TheLargestTextsHoldThousandsOfItems)
{
	reset();
	// Static, so it starts out as zeros, and the bytes behind the last pair terminate the text.
	static char sText[MAX_DRIVER_SETTINGS_FILE_SIZE + 1];
	static const struct {
		char separator;
		int32 parameters;
		// The values of the last parameter. With spaces as separators the first word is the name,
		// so there is one value fewer than there are words.
		int32 values;
	} kCases[] = {
		{ '\n', MAX_DRIVER_SETTINGS_FILE_SIZE / 2, 0 },
		{ ' ', 1, MAX_DRIVER_SETTINGS_FILE_SIZE / 2 - 1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("separator %#x", kCases[i].separator);
		// Writes pairs of a letter and a separator as long as a whole pair fits below the limit;
		// the letters run through the alphabet by position, so neighbouring words differ.
		for (int32 j = 0; j + 1 < MAX_DRIVER_SETTINGS_FILE_SIZE; j += 2) {
			sText[j] = 'a' + j % 26;
			sText[j + 1] = kCases[i].separator;
		}
		void* handle = parse_driver_settings_string(sText);
		ASSERT_TRUE(handle != NULL);
		const driver_settings* settings = get_driver_settings(handle);
		ASSERT_EQ(settings->parameter_count, kCases[i].parameters);
		const driver_parameter& last
			= settings->parameters[settings->parameter_count - 1];
		EXPECT_EQ(last.value_count, kCases[i].values);
		// The last word starts three bytes before the limit. With a limit of 9, for example, the
		// words would start at 0, 2, 4 and 6, and 9 / 2 gives their number, 4.
		const char lastWord[] = {
			(char)('a' + (MAX_DRIVER_SETTINGS_FILE_SIZE - 3) % 26), '\0' };
		EXPECT_STREQ(last.value_count > 0 ? last.values[last.value_count - 1]
			: last.name, lastWord);
		EXPECT_EQ(unload_driver_settings(handle), STATUS_OK);
	}
	test_clear_context();
}


TEST(DriverSettingsHandles, ParsingAndUnloadingLeaveTheHeapAsItWas)
{
	reset();
	int available = heap_available();
	EXPECT_STREQ(render_and_unload(parse_driver_settings_string(kExampleText)),
		kExampleTree);
	// Fails two blocks deep with values already collected, the next text only at a surplus brace
	// after a complete tree. Both must free what they had built, or the heap comparison below
	// fails.
	EXPECT_TRUE(parse_driver_settings_string("a { b 1 2 3 { c 'x") == NULL);
	EXPECT_TRUE(parse_driver_settings_string("a { b { c } } }") == NULL);
	EXPECT_EQ(heap_available(), available);
}


TEST(DriverSettingsHandles, TheTextIsTheHandlesOwnCopy)
{
	reset();
	char text[] = "key value";
	void* handle = parse_driver_settings_string(text);
	// Overwrites everything but the terminator, so a handle that still pointed here would no
	// longer find "key".
	memset(text, 'x', sizeof(text) - 1);
	EXPECT_STREQ(get_driver_parameter(handle, "key", NULL, NULL), "value");
	unload_driver_settings(handle);
}


TEST(DriverSettingsHandles, NullAndInvalidHandles)
{
	reset();
	// A NULL text counts as an empty one and gives a real handle that must be unloaded, unlike a
	// text that does not parse.
	void* empty = parse_driver_settings_string(NULL);
	ASSERT_TRUE(empty != NULL);
	EXPECT_EQ(get_driver_settings(empty)->parameter_count, 0);
	EXPECT_EQ(unload_driver_settings(empty), STATUS_OK);

	// Memory that did not come from the parser: its first word is set and the rest is zero. It
	// must be turned down just like NULL by every function below.
	uint32 notAHandle[8] = { 0x44727652 };
	void* invalid[] = { NULL, notAHandle };
	for (void* handle : invalid) {
		test_set_context("handle %p", handle);
		EXPECT_TRUE(get_driver_settings(handle) == NULL);
		// The third argument is the answer when the key cannot be found, the fourth when it is
		// there without a value. An invalid handle gives the third, here and for the booleans.
		EXPECT_STREQ(get_driver_parameter(handle, "a", "unknown", "none"),
			"unknown");
		EXPECT_TRUE(get_driver_boolean_parameter(handle, "a", true, false));
		EXPECT_FALSE(get_driver_boolean_parameter(handle, "a", false, true));
		EXPECT_EQ(unload_driver_settings(handle), STATUS_INVALID_ARGUMENT);
		EXPECT_EQ(delete_driver_settings(handle), STATUS_INVALID_ARGUMENT);
	}
	test_clear_context();
}


// Of several parameters with the same name the last one counts, and of its values the first: "a"
// gives "2", neither "1" nor "3". Keys are matched with their case and only at the top level, so
// "nested" is unknown, while "block", which has parameters but no values, gives the fourth
// argument.
TEST(DriverSettingsQueries, Parameter)
{
	reset();
	void* handle = parse_driver_settings_string(
		"a 1\nbare\nb x y\na 2 3\nA upper\nblock { a nested }\n");
	ASSERT_TRUE(handle != NULL);
	static const struct {
		const char* key;
		const char* result;
	} kCases[] = {
		{ "a", "2" },
		{ "b", "x" },
		{ "A", "upper" },
		{ "bare", "none" },
		{ "block", "none" },
		{ "nested", "unknown" },
		{ "c", "unknown" },
		{ NULL, "unknown" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("key %s", kCases[i].key);
		EXPECT_STREQ(get_driver_parameter(handle, kCases[i].key, "unknown",
			"none"), kCases[i].result);
	}
	test_clear_context();
	unload_driver_settings(handle);
}


// The known words match in any case but only as a whole, so "truely" and "01" give unknownValue.
// The last "b" decides even if its value is not understood: "true" followed by "maybe" does not
// fall back to true.
TEST(DriverSettingsQueries, BooleanParameter)
{
	reset();
	static const struct {
		const char* text;
		// the result with unknownValue false, then with unknownValue true
		bool results[2];
	} kCases[] = {
		{ "b 1", { true, true } },
		{ "b true", { true, true } },
		{ "b YES", { true, true } },
		{ "b On", { true, true } },
		{ "b enable", { true, true } },
		{ "b Enabled", { true, true } },
		{ "b 0", { false, false } },
		{ "b false", { false, false } },
		{ "b No", { false, false } },
		{ "b OFF", { false, false } },
		{ "b disable", { false, false } },
		{ "b DISABLED", { false, false } },
		{ "b 01", { false, true } },
		{ "b 2", { false, true } },
		{ "b truely", { false, true } },
		{ "b ''", { false, true } },
		{ "b true\nb maybe", { false, true } },
		{ "b maybe\nb true", { true, true } },
		{ "c true", { false, true } },
		{ "b off on", { false, false } },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("\"%s\"", kCases[i].text);
		void* handle = parse_driver_settings_string(kCases[i].text);
		ASSERT_TRUE(handle != NULL);
		// Both defaults are the same in each call, so the table does not show which of them was
		// used; the bare "b" below tells them apart.
		EXPECT_EQ(get_driver_boolean_parameter(handle, "b", false, false),
			kCases[i].results[0]);
		EXPECT_EQ(get_driver_boolean_parameter(handle, "b", true, true),
			kCases[i].results[1]);
		unload_driver_settings(handle);
	}
	test_clear_context();

	// Present but without a value, so the fourth argument is the result and the third is ignored.
	void* handle = parse_driver_settings_string("b\n");
	EXPECT_TRUE(get_driver_boolean_parameter(handle, "b", false, true));
	EXPECT_FALSE(get_driver_boolean_parameter(handle, "b", true, false));
	unload_driver_settings(handle);
}


// Two records share a name, and the one added later must win, with another name's record between
// them.
TEST(DriverSettingsLookup, RecordsAreSearchedFromTheNewest)
{
	reset();
	add_record("/safemode/", "mode old");
	add_record("kernel", "mode kernel");
	add_record("/safemode/", "mode new");
	EXPECT_STREQ(render_and_unload(load_driver_settings("/safemode/")),
		"mode:\"new\"");
	EXPECT_STREQ(render_and_unload(load_driver_settings("kernel")),
		"mode:\"kernel\"");

	// names match exactly, and nothing else is found
	EXPECT_TRUE(load_driver_settings("kern") == NULL);
	EXPECT_TRUE(load_driver_settings("Kernel") == NULL);
	EXPECT_TRUE(load_driver_settings("/safemode") == NULL);
	EXPECT_TRUE(load_driver_settings(NULL) == NULL);

	// a record that does not parse ends the search
	add_record("/safemode/", "mode 'broken");
	// The older records of this name would still parse; NULL shows that the search does not go on
	// to them.
	EXPECT_TRUE(load_driver_settings("/safemode/") == NULL);
}


// A record keeps 31 characters of its name. Searching for all 40 must fail, because the cut name
// could stand for many others, while the 31 characters themselves match exactly.
TEST(DriverSettingsLookup, RecordNamesAreNotMatchedByTheirCutForm)
{
	reset();
	char longName[41];
	memset(longName, 'n', 40);
	longName[40] = '\0';
	add_record(longName, "cut yes");
	EXPECT_TRUE(load_driver_settings(longName) == NULL);
	longName[31] = '\0';
	EXPECT_STREQ(render_and_unload(load_driver_settings(longName)),
		"cut:\"yes\"");
}


TEST(DriverSettingsLookup, RecordsUseTheirSizeAndOwnCopy)
{
	reset();
	add_record("sized", "a 1\nb 2");
	// Limits the record to "a 1", although its buffer goes on. It has to happen before the next
	// record is added, while this one is still the head of the list.
	gKernelArgs.driver_settings->size = 3;
	add_record("empty", "");
	EXPECT_STREQ(render_and_unload(load_driver_settings("sized")), "a:\"1\"");
	EXPECT_STREQ(render_and_unload(load_driver_settings("empty")), "");
	// the parser's changes stay in its copy
	EXPECT_STREQ(gKernelArgs.driver_settings->next->buffer, "a 1\nb 2");
}


// A plain name is looked for in the settings directory below "/boot", a name with a leading slash
// is taken as a path. That is why "elsewhere", which lies in the volume's root, is found only by
// its full path.
TEST(DriverSettingsLookup, FilesWhenNoRecordMatches)
{
	reset();
	MemoryDirectory* boot = memory_tree_directory(NULL, "boot");
	MemoryDirectory* drivers = boot;
	static const char* const kPath[]
		= { "home", "config", "settings", "kernel", "drivers" };
	for (const char* name : kPath)
		drivers = memory_tree_directory(drivers, name);
	ASSERT_TRUE(drivers != NULL);
	memory_tree_file(drivers, "vesa", "mode 1024 768 32\n", 17);
	memory_tree_file(drivers, "kernel", "from file", 9);
	memory_tree_file(boot, "elsewhere", "where root", 10);
	ASSERT_EQ(memory_tree_mount(boot), STATUS_OK);
	boot->Release();

	EXPECT_STREQ(render_and_unload(load_driver_settings("vesa")),
		"mode:\"1024\",\"768\",\"32\"");
	EXPECT_STREQ(render_and_unload(load_driver_settings("/boot/elsewhere")),
		"where:\"root\"");
	EXPECT_TRUE(load_driver_settings("elsewhere") == NULL);
	EXPECT_TRUE(load_driver_settings("missing") == NULL);

	// a record hides the file of the same name
	EXPECT_STREQ(render_and_unload(load_driver_settings("kernel")),
		"from:\"file\"");
	// Added only after the file was found, so that the same name shows both results.
	add_record("kernel", "from record");
	EXPECT_STREQ(render_and_unload(load_driver_settings("kernel")),
		"from:\"record\"");
}


TEST(DriverSettingsLookup, APathThatDoesNotFitIsNotCut)
{
	reset();
	// "/boot/" + 200 + "/" + 112 characters: 319, the longest path that
	// fits the 320-byte buffer with its terminator
	char directoryName[201];
	memset(directoryName, 'd', 200);
	directoryName[200] = '\0';
	char fileName[113];
	memset(fileName, 'f', 112);
	fileName[112] = '\0';
	MemoryDirectory* boot = memory_tree_directory(NULL, "boot");
	memory_tree_file(memory_tree_directory(boot, directoryName), fileName,
		"found 1", 7);
	ASSERT_EQ(memory_tree_mount(boot), STATUS_OK);
	boot->Release();

	// Larger than the path under test, so that the test does not cut it itself.
	char path[400];
	snprintf(path, sizeof(path), "/boot/%s/%s", directoryName, fileName);
	ASSERT_EQ(strlen(path), 319u);
	EXPECT_STREQ(render_and_unload(load_driver_settings(path)),
		"found:\"1\"");
	// Now 320 characters. Cut to 319, the path would name the existing file and be found, so NULL
	// shows that it was refused as a whole.
	strlcat(path, "x", sizeof(path));
	EXPECT_TRUE(load_driver_settings(path) == NULL);
}


TEST(DriverSettingsFile, SizeLimitsAndWholeReads)
{
	reset();
	MemoryDirectory* volume = memory_tree_directory(NULL, "volume");
	static char sBig[MAX_DRIVER_SETTINGS_FILE_SIZE + 1];
	// One name, then spaces up to a value in the very last byte allowed, so "z" is found only if
	// the file is read to its end. The byte behind it goes only into the file that is too large.
	memset(sBig, ' ', sizeof(sBig));
	sBig[0] = 'a';
	sBig[MAX_DRIVER_SETTINGS_FILE_SIZE - 1] = 'z';
	sBig[MAX_DRIVER_SETTINGS_FILE_SIZE] = 'y';

	MemoryFile* shortReads = memory_tree_file(volume, "short", "a 1\nb 2\n", 8);
	// At three bytes a read, the 8 bytes take several reads, so the loader has to go on after a
	// short one.
	shortReads->SetReadLimit(3);
	// The text ends at the NUL byte inside the file, so "b 2" is not parsed and the load still
	// succeeds.
	memory_tree_file(volume, "nul", "a 1\0b 2", 7);
	memory_tree_file(volume, "one", "a", 1);
	// An empty file is an error here, although an empty string parses to an empty tree.
	memory_tree_file(volume, "empty", "", 0);
	memory_tree_file(volume, "largest", sBig, MAX_DRIVER_SETTINGS_FILE_SIZE);
	memory_tree_file(volume, "too large", sBig, sizeof(sBig));
	memory_tree_file(volume, "bad", "a 'b", 4);
	memory_tree_directory(volume, "directory");

	static const struct {
		const char* name;
		status_code status;
		const char* tree;
	} kCases[] = {
		{ "short", STATUS_OK, "a:\"1\";b:\"2\"" },
		{ "nul", STATUS_OK, "a:\"1\"" },
		{ "one", STATUS_OK, "a" },
		{ "empty", STATUS_BAD_DATA, "(null)" },
		{ "largest", STATUS_OK, "a:\"z\"" },
		{ "too large", STATUS_VALUE_TOO_LARGE, "(null)" },
		{ "bad", STATUS_BAD_DATA, "(null)" },
		{ "directory", STATUS_BAD_DATA, "(null)" },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("file %s", kCases[i].name);
		int fd = open_from(volume, kCases[i].name, O_RDONLY);
		ASSERT_TRUE(fd >= 0);
		EXPECT_STREQ(render_and_unload(load_driver_settings_file(fd)),
			kCases[i].tree);
		void* handle = NULL;
		// Uses the same descriptor a second time, so loading must neither close it nor depend on
		// where the first load left its position.
		EXPECT_EQ(load_driver_settings_file_with_status(fd, &handle),
			kCases[i].status);
		EXPECT_EQ(handle != NULL, kCases[i].status == STATUS_OK);
		// The handle is still NULL for the files that failed, which unloading refuses without
		// harm.
		unload_driver_settings(handle);
		EXPECT_EQ(close(fd), 0);
	}
	test_clear_context();

	EXPECT_TRUE(load_driver_settings_file(-1) == NULL);
	// A number in the range of descriptors that is not open, as opposed to the negative one above.
	EXPECT_TRUE(load_driver_settings_file(63) == NULL);
	void* handle = NULL;
	EXPECT_EQ(load_driver_settings_file_with_status(63, &handle),
		STATUS_BAD_DESCRIPTOR);
	EXPECT_TRUE(handle == NULL);
	volume->Release();
}
