#ifndef MKKPKG_ATTRIBUTE_TREE_H
#define MKKPKG_ATTRIBUTE_TREE_H

// The attribute tree of one section as it is built, before it is encoded:
// each attribute has an ID, a typed value and a list of children.

#include <cstdint>
#include <string>
#include <vector>

#include "package_format.h"

struct Attribute {
	uint8_t fID = 0;
	kpkg::ValueType fType = kpkg::kTypeUnsigned;
	uint64_t fNumber = 0;		// integers; heap data: the offset
	uint64_t fDataSize = 0;		// raw data: the size
	bool fInlineData = false;	// raw data: the bytes are in fBytes
	std::string fBytes;			// strings, inline raw data
	std::vector<Attribute> fChildren;

	static Attribute Unsigned(uint8_t id, uint64_t value);
	static Attribute String(uint8_t id, const std::string& value);
	// At most kInlineDataLimit bytes.
	static Attribute InlineData(uint8_t id, const std::string& bytes);
	static Attribute HeapData(uint8_t id, uint64_t offset, uint64_t size);

	Attribute& Add(const Attribute& child);
};

typedef std::vector<Attribute> AttributeList;

#endif
