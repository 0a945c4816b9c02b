// Making typed attributes.

#include "attribute_tree.h"


// Builds attributes whose type, number, size and bytes agree with each other. The factory methods
// start from typed() and fill in just the fields their type uses, leaving the others at their
// defaults; Add then links attributes into a tree.
static Attribute
typed(uint8_t id, kpkg::ValueType type)
{
	Attribute attribute;
	attribute.fID = id;
	attribute.fType = type;
	return attribute;
}


Attribute
Attribute::Unsigned(uint8_t id, uint64_t value)
{
	Attribute attribute = typed(id, kpkg::kTypeUnsigned);
	attribute.fNumber = value;
	return attribute;
}


Attribute
Attribute::String(uint8_t id, const std::string& value)
{
	Attribute attribute = typed(id, kpkg::kTypeString);
	attribute.fBytes = value;
	return attribute;
}


Attribute
Attribute::InlineData(uint8_t id, const std::string& bytes)
{
	Attribute attribute = typed(id, kpkg::kTypeRaw);
	attribute.fInlineData = true;
	attribute.fDataSize = bytes.size();
	attribute.fBytes = bytes;
	return attribute;
}


// fInlineData stays false, which marks fNumber as the heap offset of the data.
Attribute
Attribute::HeapData(uint8_t id, uint64_t offset, uint64_t size)
{
	Attribute attribute = typed(id, kpkg::kTypeRaw);
	attribute.fNumber = offset;
	attribute.fDataSize = size;
	return attribute;
}


// Stores a copy and returns a reference to it; further children must be added through that
// reference, which the next Add on the same parent may invalidate.
Attribute&
Attribute::Add(const Attribute& child)
{
	fChildren.push_back(child);
	return fChildren.back();
}
