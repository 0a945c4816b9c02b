// Parsing mkkpkg's command line.

#include "command_line.h"

#include <cerrno>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// Turns the argument vector into a CommandLine in one pass from left to right. command_line_parse
// hands arguments that start with '-' to parse_option, which fetches option values through the
// shared Arguments cursor, and collects the others as operands. Value leaves fIndex on the value
// it took, and the increment of the loop then steps past it. fSeen serves twice: it reveals a
// repeated option, and at the end it tells whether the required ones were given.
struct Arguments {
	int fCount;
	const char* const* fValues;
	int fIndex;
	// the options that may be given once, seen so far
	std::set<std::string> fSeen;

	// The value of the option at fIndex, which is moved past it.
	bool Value(std::string& value, Error& error)
	{
		std::string option = fValues[fIndex];
		// For an option seen before, `second` is false. --attribute is exempt because its values
		// add up instead of replacing one another.
		if (!fSeen.insert(option).second && option != "--attribute")
			return error.Set(option, "given twice");
		if (fIndex + 1 >= fCount)
			return error.Set(option, "needs a value");
		// The value is taken whatever it looks like, so --level -5 works and --name --help names
		// the package --help.
		value = fValues[++fIndex];
		return true;
	}
};


bool
parse_compression(const std::string& text, kpkg::Compression& compression)
{
	static const struct {
		const char* name;
		kpkg::Compression compression;
	} kNames[] = {
		{"none", kpkg::kCompressionNone},
		{"zlib", kpkg::kCompressionZlib},
		{"zstd", kpkg::kCompressionZstd},
	};
	for (const auto& entry : kNames) {
		if (text == entry.name) {
			compression = entry.compression;
			return true;
		}
	}
	return false;
}


bool
parse_level(const std::string& text, int& level)
{
	// strtol reads an empty text as 0 with `end` on the terminator, which would pass the test
	// below.
	if (text.empty())
		return false;
	char* end;
	// strtol sets errno when the number overflows a long but does not reset it on success, so an
	// older error would be mistaken for one.
	errno = 0;
	long value = strtol(text.c_str(), &end, 10);
	// The whole text must be used up: 12x stops at the x and fails. A long can be wider than an
	// int, so the range is tested before narrowing.
	if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
		return false;
	level = int(value);
	return true;
}


bool
parse_option(Arguments& arguments, CommandLine& commandLine, Error& error)
{
	std::string option = arguments.fValues[arguments.fIndex];
	PackageInfo& info = commandLine.fInfo;
	std::string value;
	if (option == "--name")
		return arguments.Value(info.fName, error);
	if (option == "--version")
		return arguments.Value(info.fVersion, error);
	if (option == "--summary")
		return arguments.Value(info.fSummary, error);
	if (option == "--architecture")
		return arguments.Value(info.fArchitecture, error);
	if (option == "--compression") {
		if (!arguments.Value(value, error))
			return false;
		if (!parse_compression(value, commandLine.fCompression.fAlgorithm))
			return error.Set(option + " " + value,
				"must be none, zlib or zstd");
		return true;
	}
	if (option == "--level") {
		if (!arguments.Value(value, error))
			return false;
		if (!parse_level(value, commandLine.fCompression.fLevel))
			return error.Set(option + " " + value, "not a number");
		commandLine.fCompression.fHasLevel = true;
		return true;
	}
	if (option == "--attribute") {
		if (!arguments.Value(value, error))
			return false;
		// Only the first '=' separates, so url=a=b gives the name url and the value a=b, and
		// vendor= gives an empty value.
		size_t equals = value.find('=');
		if (equals == std::string::npos || equals == 0)
			return error.Set(option + " " + value,
				"not of the form NAME=VALUE");
		info.fAttributes.emplace_back(value.substr(0, equals),
			value.substr(equals + 1));
		return true;
	}
	return error.Set(option, "unknown option");
}

}	// namespace


bool
command_line_parse(int argc, const char* const* argv,
	CommandLine& commandLine, Error& error)
{
	// alone, --version asks for the tool's own; with others it is the
	// package's
	if (argc == 2 && std::string(argv[1]) == "--version") {
		commandLine.fVersion = true;
		return true;
	}
	Arguments arguments = {argc, argv, 1, {}};
	std::vector<std::string> operands;
	for (; arguments.fIndex < argc; arguments.fIndex++) {
		std::string argument = argv[arguments.fIndex];
		// Help ends the parse before missing options and operands are checked, but an error in an
		// earlier argument is reported first.
		if (argument == "--help" || argument == "-h") {
			commandLine.fHelp = true;
			return true;
		}
		// A lone - is an operand.
		if (argument.size() > 1 && argument[0] == '-') {
			if (!parse_option(arguments, commandLine, error))
				return false;
		} else
			operands.push_back(argument);
	}
	// Only presence counts here: --name with an empty value passes and is refused later by
	// package_info_attributes.
	for (const char* required : {"--name", "--version"}) {
		if (arguments.fSeen.count(required) == 0)
			return error.Set(required, "missing");
	}
	if (operands.size() != 2)
		return error.Set("command line", "expected SOURCE_DIR and OUT.kpkg");
	commandLine.fSource = operands[0];
	commandLine.fTarget = operands[1];
	return true;
}


void
command_line_print_usage(FILE* stream)
{
	fputs("usage: mkkpkg [--compression none|zlib|zstd] [--level N]\n"
		"              --name NAME --version VERSION [--summary TEXT]\n"
		"              [--architecture ARCH] [--attribute NAME=VALUE]...\n"
		"              SOURCE_DIR OUT.kpkg\n"
		"Writes the tree of SOURCE_DIR as the package file OUT.kpkg.\n"
		"VERSION is MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION]; ARCH is a\n"
		"number from 0 to 10 (default 0). The compression is zstd unless\n"
		"chosen otherwise. --version alone shows the tool's revision.\n",
		stream);
}
