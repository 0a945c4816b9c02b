// Parsing mkbfs's command line.

#include "command_line.h"

#include <cstring>
#include <vector>


// Turns the argument vector into a CommandLine in one pass. The option helpers take the value that
// follows an option and move the caller's index on to it; each returns false with the error set,
// which the parser passes on at once. Byte counts go through the digit-and-unit reader, which
// leaves its output alone when it refuses a text. Rules that span several arguments, such as the
// number of operands, wait until the loop has seen them all.
bool
command_line_parse_bytes(const std::string& text, int64_t& value)
{
	size_t digits = 0;
	uint64_t number = 0;
	for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9';
			digits++) {
		// Tested before the digit is added, so that number * 10 + 9 still fits INT64_MAX and
		// cannot wrap.
		if (number > (uint64_t(INT64_MAX) - 9) / 10)
			return false;
		number = number * 10 + (text[digits] - '0');
	}
	if (digits == 0 || text.size() - digits > 1)
		return false;

	static const char kUnits[] = "KMG";
	int shift = 0;
	if (digits < text.size()) {
		const char* unit = strchr(kUnits, text[digits]);
		// strchr also finds the closing NUL of kUnits, so a NUL character in the text needs its
		// own test.
		if (unit == NULL || text[digits] == '\0')
			return false;
		// K, M and G stand at 0, 1 and 2, giving shifts of 10, 20 and 30: 5M becomes 5 << 20 =
		// 5242880.
		shift = 10 * int(unit - kUnits + 1);
	}
	// Shifting the limit down instead of the number up finds the overflow before it happens.
	if (number > (uint64_t(INT64_MAX) >> shift))
		return false;
	value = int64_t(number << shift);
	return true;
}


static bool
option_value(int argc, const char* const* argv, int& index,
	std::string& value, Error& error)
{
	if (index + 1 >= argc)
		return error.Set(argv[index], "needs a value");
	// Moves the loop's index onto the value, so that the next round starts after it; a value
	// beginning with a dash is taken as it is.
	value = argv[++index];
	return true;
}


// A partition number: decimal digits, counted from 1.
static bool
option_partition(int argc, const char* const* argv, int& index,
	uint32_t& number, Error& error)
{
	std::string text;
	if (!option_value(argc, argv, index, text, error))
		return false;
	// Ten digits are enough for UINT32_MAX and cannot overflow 64 bits, so stoull gets only text
	// it can convert.
	bool valid = !text.empty() && text.size() <= 10;
	for (char digit : text)
		valid = valid && digit >= '0' && digit <= '9';
	uint64_t value = valid ? std::stoull(text) : 0;
	if (!valid || value > UINT32_MAX)
		return error.Set("--partition " + text, "not a partition number");
	if (value == 0)
		return error.Set("--partition 0", "partitions are counted from 1");
	number = uint32_t(value);
	return true;
}


static bool
option_bytes(int argc, const char* const* argv, int& index, int64_t& value,
	Error& error)
{
	// Kept before option_value moves index, since the message names the option as well as its
	// value.
	std::string option = argv[index];
	std::string text;
	if (!option_value(argc, argv, index, text, error))
		return false;
	if (!command_line_parse_bytes(text, value))
		return error.Set(option + " " + text, "not a byte count");
	return true;
}


bool
command_line_parse(int argc, const char* const* argv,
	CommandLine& commandLine, Error& error)
{
	std::vector<std::string> operands;
	int placements = 0;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		if (argument == "--help" || argument == "-h") {
			commandLine.fHelp = true;
			return true;
		}
		if (argument == "--version") {
			commandLine.fVersion = true;
			return true;
		}
		if (argument == "--fragment") {
			commandLine.fVolume.fFragment = true;
		} else if (argument == "--name") {
			if (!option_value(argc, argv, i, commandLine.fVolume.fName, error))
				return false;
		} else if (argument == "--block-size") {
			int64_t blockSize;
			if (!option_bytes(argc, argv, i, blockSize, error))
				return false;
			// out-of-range values are refused with the others by the plan
			commandLine.fVolume.fBlockSize = blockSize > UINT32_MAX
				? 0 : uint32_t(blockSize);
		} else if (argument == "--size") {
			if (!option_bytes(argc, argv, i, commandLine.fVolume.fSize, error))
				return false;
			// Zero is refused here because image_build reads a size of 0 as not given.
			if (commandLine.fVolume.fSize == 0)
				return error.Set("--size 0", "a volume needs blocks");
		} else if (argument == "--partition-offset") {
			commandLine.fTarget.fAtOffset = true;
			if (!option_bytes(argc, argv, i, commandLine.fTarget.fOffset,
					error))
				return false;
			placements++;
		} else if (argument == "--partition") {
			commandLine.fTarget.fAtOffset = true;
			if (!option_partition(argc, argv, i,
					commandLine.fTarget.fPartition, error))
				return false;
			placements++;
		} else if (argument.size() > 1 && argument[0] == '-') {
			return error.Set(argument, "unknown option");
		} else
			operands.push_back(argument);
	}
	// Both options share one count, so repeating one is refused as well as mixing the two.
	if (placements > 1) {
		return error.Set("--partition-offset and --partition",
			"give one of them, once");
	}
	if (operands.size() != 2)
		return error.Set("command line", "expected SOURCE_DIR and IMAGE");
	commandLine.fSource = operands[0];
	commandLine.fTarget.fPath = operands[1];
	return true;
}


void
command_line_print_usage(FILE* stream)
{
	fputs("usage: mkbfs [--block-size 1024|2048|4096|8192] [--name NAME]\n"
		"             [--size BYTES] [--fragment]\n"
		"             [--partition-offset BYTES | --partition N]\n"
		"             SOURCE_DIR IMAGE\n"
		"Builds a BFS volume holding the tree of SOURCE_DIR in IMAGE, or\n"
		"inside the existing disk image IMAGE: at --partition-offset (a\n"
		"multiple of 512; with a GPT or MBR, where a partition starts), or\n"
		"in partition N of its GPT or MBR (counted from 1, as sgdisk and\n"
		"sfdisk do; the volume fills it unless --size is given). BYTES may\n"
		"end in K, M or G. --version shows the revision.\n", stream);
}
