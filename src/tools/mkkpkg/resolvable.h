#ifndef MKKPKG_RESOLVABLE_H
#define MKKPKG_RESOLVABLE_H

// Versions and the resolvables that carry them, written as text on the
// command line and stored as attributes with children.

#include <string>

#include "attribute_tree.h"
#include "error.h"

// "MAJOR[.MINOR[.MICRO]][~PRERELEASE][-REVISION]": an attribute `id` with
// the major part as its value and the other parts as children. MICRO takes
// the rest up to "~" or "-" (it may hold dots); REVISION is a number.
bool version_parse(uint8_t id, const std::string& text, Attribute& version,
	Error& error);

// "NAME" or "NAME OPERATOR VERSION", OPERATOR one of < <= == != >= >
// (stored as 0 to 5).
bool resolvable_expression_parse(uint8_t id, const std::string& text,
	Attribute& expression, Error& error);

// "NAME", "NAME = VERSION" or "NAME = VERSION compatible VERSION".
bool resolvable_provides_parse(const std::string& text, Attribute& provides,
	Error& error);

#endif
