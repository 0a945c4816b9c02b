// Attribute trees as section bytes.

#include "section_encoder.h"

#include <algorithm>
#include <unordered_map>

#include "byte_order.h"

namespace {

// Encodes a tree in two passes: the first counts its strings to choose the table, the second
// writes the attributes depth first. section_encode writes the chosen strings, numbers them in
// table order and lends that index to TreeEncoder, which looks up each string to decide between an
// index and an inline copy. The table has to be complete before the second pass, because both go
// into the same buffer and the strings come first.
typedef std::unordered_map<std::string, uint64_t> StringIndex;


void
count_strings(const AttributeList& list, StringIndex& uses)
{
	for (const Attribute& attribute : list) {
		// the empty string would end the table
		if (attribute.fType == kpkg::kTypeString && !attribute.fBytes.empty())
			uses[attribute.fBytes]++;
		count_strings(attribute.fChildren, uses);
	}
}


// Most used strings get the shortest indices; a string is taken only when
// its table entry and indices are shorter than its inline copies.
std::vector<std::string>
choose_table(const AttributeList& tree)
{
	StringIndex uses;
	count_strings(tree, uses);
	std::vector<std::pair<std::string, uint64_t>> candidates;
	for (const auto& use : uses) {
		// A string used once cannot gain: its table entry alone costs as much as its inline copy.
		if (use.second > 1)
			candidates.push_back(use);
	}
	// The map has no defined order, so ties are broken by the string itself; equal trees then give
	// equal bytes.
	std::sort(candidates.begin(), candidates.end(),
		[](const auto& a, const auto& b) {
			return a.second != b.second ? a.second > b.second
				: a.first < b.first;
		});

	std::vector<std::string> table;
	for (const auto& candidate : candidates) {
		// The length includes the closing NUL. "abc" used three times costs 3 * 4 = 12 bytes
		// inline, but 4 + 3 * 1 = 7 through the table while its index fits in one byte.
		uint64_t length = candidate.first.size() + 1;
		uint64_t inlineCost = candidate.second * length;
		uint64_t tableCost = length
			+ candidate.second * leb128_length(table.size());
		if (tableCost < inlineCost)
			table.push_back(candidate.first);
	}
	return table;
}


// The smallest of the 1-, 2-, 4- and 8-byte encodings that holds `value`.
uint8_t
integer_encoding(uint64_t value)
{
	// The result is the power of two of the byte count: 300 gives 1, which means 2 bytes.
	if (value <= UINT8_MAX)
		return 0;
	if (value <= UINT16_MAX)
		return 1;
	if (value <= UINT32_MAX)
		return 2;
	return 3;
}


class TreeEncoder {
public:
	TreeEncoder(const StringIndex& table, std::string& output)
		: fTable(table), fOutput(output) {}

	void EncodeList(const AttributeList& list);

private:
	void _Encode(const Attribute& attribute);
	uint8_t _Encoding(const Attribute& attribute) const;

	const StringIndex& fTable;
	std::string& fOutput;
};


uint8_t
TreeEncoder::_Encoding(const Attribute& attribute) const
{
	switch (attribute.fType) {
		case kpkg::kTypeString:
			return fTable.count(attribute.fBytes) != 0
				? kpkg::kEncodingTable : kpkg::kEncodingInline;
		case kpkg::kTypeRaw:
			return attribute.fInlineData
				? kpkg::kEncodingInline : kpkg::kEncodingHeap;
		default:
			return integer_encoding(attribute.fNumber);
	}
}


void
TreeEncoder::_Encode(const Attribute& attribute)
{
	uint8_t encoding = _Encoding(attribute);
	// Bits 0 to 6 hold the ID, 7 to 9 the type, 10 the children flag, and 11 upwards the encoding.
	// An ID above 127 would spill into the type.
	uint64_t tag = attribute.fID | uint64_t(attribute.fType) << 7
		| uint64_t(attribute.fChildren.empty() ? 0 : 1) << 10
		| uint64_t(encoding) << 11;
	// Adding one keeps a tag from being 0, the byte that ends a list.
	append_leb128(fOutput, tag + 1);

	switch (attribute.fType) {
		case kpkg::kTypeString:
			if (encoding == kpkg::kEncodingTable)
				append_leb128(fOutput, fTable.at(attribute.fBytes));
			else
				fOutput.append(attribute.fBytes).push_back('\0');
			break;
		case kpkg::kTypeRaw:
			append_leb128(fOutput, attribute.fDataSize);
			if (attribute.fInlineData)
				fOutput.append(attribute.fBytes);
			else
				append_leb128(fOutput, attribute.fNumber);
			break;
		default:
			append_big_endian(fOutput, attribute.fNumber,
				size_t(1) << encoding);
			break;
	}

	if (!attribute.fChildren.empty())
		EncodeList(attribute.fChildren);
}


void
TreeEncoder::EncodeList(const AttributeList& list)
{
	for (const Attribute& attribute : list)
		_Encode(attribute);
	fOutput.push_back('\0');
}

}	// namespace


EncodedSection
section_encode(const AttributeList& tree)
{
	EncodedSection section;
	StringIndex index;
	for (const std::string& string : choose_table(tree)) {
		// The size is taken before the insertion, so the first string gets index 0.
		index.emplace(string, index.size());
		section.fBytes.append(string).push_back('\0');
	}
	// An empty string closes the table; without any strings the subsection has no bytes at all.
	if (!index.empty())
		section.fBytes.push_back('\0');
	section.fStringsLength = section.fBytes.size();
	section.fStringsCount = index.size();

	TreeEncoder(index, section.fBytes).EncodeList(tree);
	return section;
}
