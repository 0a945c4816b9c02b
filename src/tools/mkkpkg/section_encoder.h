#ifndef MKKPKG_SECTION_ENCODER_H
#define MKKPKG_SECTION_ENCODER_H

// Encodes an attribute tree as a section: the strings subsection, then the
// tree. A string goes into the section's string table when that makes the
// section smaller than writing it inline at each use.

#include <cstdint>
#include <string>

#include "attribute_tree.h"

struct EncodedSection {
	std::string fBytes;			// the whole section
	uint64_t fStringsLength = 0;
	uint64_t fStringsCount = 0;
};

EncodedSection section_encode(const AttributeList& tree);

#endif
