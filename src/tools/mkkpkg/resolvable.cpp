// Parsing versions and resolvables.

#include "resolvable.h"

#include <iterator>
#include <sstream>
#include <vector>

#include "decimal.h"
#include "package_format.h"

namespace {

// Parses versions and resolvables into an attribute whose children are added in a fixed order.
// Both resolvable parsers split the text at white space and pass the version words to
// version_parse, which peels off the parts with cut_at. The resolvable parsers fill their output
// step by step, so it may be partly built after a failure and counts only when they return true.
// An operator's position in this table is the number that gets stored, so reordering the table
// changes the stored values.
const char* const kOperators[] = {"<", "<=", "==", "!=", ">=", ">"};


std::vector<std::string>
split_words(const std::string& text)
{
	std::istringstream stream(text);
	std::vector<std::string> words;
	for (std::string word; stream >> word;)
		words.push_back(word);
	return words;
}


// Cuts `text` at the first `separator`: `text` keeps what is before it,
// `rest` receives what follows. False when there is none.
bool
cut_at(std::string& text, char separator, std::string& rest)
{
	size_t at = text.find(separator);
	if (at == std::string::npos)
		return false;
	// The tail is copied before `text` shrinks, because shrinking discards it.
	rest = text.substr(at + 1);
	text.resize(at);
	return true;
}

}	// namespace


bool
version_parse(uint8_t id, const std::string& text, Attribute& version,
	Error& error)
{
	std::string subject = "version \"" + text + "\"";
	if (text.find_first_of(" \t\n") != std::string::npos)
		return error.Set(subject, "contains white space");

	std::string rest = text;
	std::string revisionText, prerelease, minor, micro;
	bool hasRevision = cut_at(rest, '-', revisionText);
	bool hasPrerelease = cut_at(rest, '~', prerelease);
	bool hasMinor = cut_at(rest, '.', minor);
	bool hasMicro = hasMinor && cut_at(minor, '.', micro);
	if (rest.empty() || (hasMinor && minor.empty())
		|| (hasMicro && micro.empty())
		|| (hasPrerelease && prerelease.empty())) {
		return error.Set(subject, "not of the form "
			"MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION]");
	}
	uint64_t revision = 0;
	if (hasRevision
		&& !decimal_parse(revisionText, UINT32_MAX, revision))
		return error.Set(subject, "the revision is not a number below 2^32");

	// `version` is untouched up to here, so a refused text leaves it as it was.
	version = Attribute::String(id, rest);
	if (hasMinor)
		version.Add(Attribute::String(kpkg::kPackageVersionMinor, minor));
	if (hasMicro)
		version.Add(Attribute::String(kpkg::kPackageVersionMicro, micro));
	if (hasPrerelease) {
		version.Add(Attribute::String(kpkg::kPackageVersionPrerelease,
			prerelease));
	}
	if (hasRevision) {
		version.Add(Attribute::Unsigned(kpkg::kPackageVersionRevision,
			revision));
	}
	return true;
}


bool
resolvable_expression_parse(uint8_t id, const std::string& text,
	Attribute& expression, Error& error)
{
	std::vector<std::string> words = split_words(text);
	// White space is what sets the operator apart: "a >= 1" gives three words, while "a>=1" is one
	// word and becomes a plain name.
	if (words.size() != 1 && words.size() != 3) {
		return error.Set("\"" + text + "\"",
			"not of the form NAME or NAME OPERATOR VERSION");
	}
	expression = Attribute::String(id, words[0]);
	if (words.size() == 1)
		return true;

	for (uint64_t op = 0; op < std::size(kOperators); op++) {
		if (words[1] != kOperators[op])
			continue;
		// The table index is the stored value, so ">=" is written as 4.
		expression.Add(Attribute::Unsigned(kpkg::kPackageResolvableOperator,
			op));
		Attribute version;
		if (!version_parse(kpkg::kPackageVersionMajor, words[2], version,
				error))
			return false;
		expression.Add(version);
		return true;
	}
	return error.Set("\"" + text + "\"", "the operator \"" + words[1]
		+ "\" is not one of < <= == != >= >");
}


bool
resolvable_provides_parse(const std::string& text, Attribute& provides,
	Error& error)
{
	std::vector<std::string> words = split_words(text);
	// The size test comes first so that words[1] exists when it is compared.
	bool hasVersion = words.size() >= 3 && words[1] == "=";
	bool hasCompatible = words.size() == 5 && hasVersion
		&& words[3] == "compatible";
	// Four words, as in "a = 1 compatible", fit none of the forms and are refused here.
	if (words.size() != 1 && !(words.size() == 3 && hasVersion)
		&& !hasCompatible) {
		return error.Set("\"" + text + "\"", "not of the form NAME, "
			"NAME = VERSION or NAME = VERSION compatible VERSION");
	}
	provides = Attribute::String(kpkg::kPackageProvides, words[0]);
	Attribute version;
	if (hasVersion) {
		if (!version_parse(kpkg::kPackageVersionMajor, words[2], version,
				error))
			return false;
		provides.Add(version);
	}
	if (hasCompatible) {
		if (!version_parse(kpkg::kPackageProvidesCompatible, words[4],
				version, error))
			return false;
		provides.Add(version);
	}
	return true;
}
