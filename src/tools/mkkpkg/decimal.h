#ifndef MKKPKG_DECIMAL_H
#define MKKPKG_DECIMAL_H

// Unsigned decimal numbers given on the command line.

#include <cstdint>
#include <string>

// True when `text` is decimal digits only, for a value up to `maximum`.
bool decimal_parse(const std::string& text, uint64_t maximum,
	uint64_t& value);

#endif
