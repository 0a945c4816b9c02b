// The tests' own package reader.

#include "kpkg_reader.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <zlib.h>
#include <zstd.h>

namespace kpkg_check {

namespace {

// Uncompressed size of each heap chunk except the last, which may be shorter. It is 2^16, so a
// stored size less one fits a 16-bit entry of the chunk table.
const uint64_t kChunk = 65536;
// Limits the recursion of ParseList, so that deeply nested input ends in a FormatError and not in
// an exhausted stack.
const size_t kMaximumDepth = 256;

// Value type of each attribute ID: 2 unsigned, 3 string, 4 raw data.
const uint8_t kTypes[56] = {
	3, 2, 2, 3, 3, 2, 2, 2, 2, 2, 2, 3, 2, 4, 3,	// 0-14, the TOC's
	3, 3, 3, 3, 3, 2, 2, 3, 3, 3,					// 15-24
	2, 3, 3, 3, 3, 3, 3, 3, 3, 2,					// 25-34
	3, 3, 3, 3, 3, 3, 3, 3, 3, 2,					// 35-44
	3, 3, 3, 3, 3, 3, 3, 3, 2, 3,					// 45-54
	3,												// 55
};
const uint8_t kLastTOCAttribute = 14;


// Never returns, so the code after a failed check may rely on the condition that was checked.
[[noreturn]] void
fail(const std::string& what)
{
	throw FormatError(what);
}


// Reads an unsigned number of up to eight bytes, most significant byte first: 01 02 gives 258. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher bits.
uint64_t
big_endian(const std::string& bytes, size_t offset, size_t size)
{
	if (offset + size > bytes.size())
		fail("field beyond the data");
	uint64_t value = 0;
	for (size_t i = 0; i < size; i++)
		value = value << 8 | uint8_t(bytes[offset + i]);
	return value;
}


// Bytes the unsigned LEB128 form of a value takes, seven bits to a byte: 1 for 0 to 127, 2 from
// 128 on. _ReadSection uses it to price a reference to the string table.
size_t
leb_length(uint64_t value)
{
	size_t length = 1;
	while ((value >>= 7) != 0)
		length++;
	return length;
}


bool
valid_name(const std::string& name)
{
	return !name.empty() && name != "." && name != ".."
		&& name.find('/') == std::string::npos
		&& name.find('\0') == std::string::npos;
}


// Parse position in one section, every read bounds-checked.
class Cursor {
public:
	// Keeps references to both arguments without copying them, so they must outlive the cursor.
	Cursor(const std::string& bytes, const char* name)
		: fBytes(bytes), fName(name) {}

	size_t Position() const { return fPosition; }
	// Does no check itself: the position must not lie beyond the end, or the unsigned subtractions
	// in Integer and Bytes would wrap.
	void Seek(size_t position) { fPosition = position; }
	bool AtEnd() const { return fPosition == fBytes.size(); }

	// Takes seven bits from each byte, lowest group first, until a byte without the top bit: 80 01
	// gives 128. Ten bytes are the most it accepts.
	uint64_t Leb()
	{
		uint64_t value = 0;
		for (int shift = 0;; shift += 7) {
			if (shift > 63)
				fail(std::string("LEB128 over 64 bits in ") + fName);
			uint8_t byte = _Byte();
			value |= uint64_t(byte & 0x7f) << shift;
			if ((byte & 0x80) == 0)
				return value;
		}
	}

	uint64_t Integer(size_t size)
	{
		// Compares with the bytes left instead of adding to the position, as the sum could
		// overflow for a huge size.
		if (size > fBytes.size() - fPosition)
			fail(std::string("integer beyond the end of ") + fName);
		uint64_t value = big_endian(fBytes, fPosition, size);
		fPosition += size;
		return value;
	}

	std::string Bytes(size_t size)
	{
		if (size > fBytes.size() - fPosition)
			fail(std::string("bytes beyond the end of ") + fName);
		std::string bytes = fBytes.substr(fPosition, size);
		fPosition += size;
		return bytes;
	}

	// Returns the text up to the next NUL and steps over that NUL. An empty result is valid; in
	// the string table it marks the end.
	std::string String()
	{
		size_t end = fBytes.find('\0', fPosition);
		if (end == std::string::npos)
			fail(std::string("string beyond the end of ") + fName);
		std::string string = fBytes.substr(fPosition, end - fPosition);
		fPosition = end + 1;
		return string;
	}

private:
	uint8_t _Byte()
	{
		if (fPosition >= fBytes.size())
			fail(std::string("read beyond the end of ") + fName);
		return uint8_t(fBytes[fPosition++]);
	}

	const std::string& fBytes;
	const char* fName;
	size_t fPosition = 0;
};


// Turns the attribute part of one section into nested nodes, advancing the caller's cursor. It
// also counts how often each table string is referenced, which _ReadSection checks afterwards.
class TreeParser {
public:
	TreeParser(Cursor& cursor, const std::vector<std::string>& strings,
		bool toc, uint64_t heapSize)
		: fCursor(cursor), fStrings(strings), fTOC(toc), fHeapSize(heapSize),
		  fUses(strings.size(), 0) {}

	std::vector<Node> ParseList(size_t depth);
	const std::vector<uint64_t>& Uses() const { return fUses; }

private:
	void _ReadValue(Node& node);

	Cursor& fCursor;
	const std::vector<std::string>& fStrings;
	bool fTOC;
	uint64_t fHeapSize;
	std::vector<uint64_t> fUses;
};


// Reads the value that follows a tag. ParseList must have set the node's type and encoding before,
// since they decide how many bytes are consumed; a wrong choice here would misread everything
// after it.
void
TreeParser::_ReadValue(Node& node)
{
	switch (node.type) {
		case 1:
		case 2:
			// Encodings 0 to 3 stand for 1, 2, 4 and 8 bytes.
			node.number = fCursor.Integer(size_t(1) << node.encoding);
			break;
		case 3:
			if (node.encoding == 0) {
				node.string = fCursor.String();
			} else if (node.encoding == 1) {
				uint64_t index = fCursor.Leb();
				if (index >= fStrings.size())
					fail("string index out of bounds");
				node.string = fStrings[index];
				node.fromTable = true;
				fUses[index]++;
			} else
				fail("invalid string encoding");
			break;
		case 4:
			node.dataSize = fCursor.Leb();
			if (node.encoding == 0) {
				// Up to eight bytes may sit in the attribute itself; _CollectEntries enforces the
				// other side, that file data this short is not put in the heap.
				if (node.dataSize > 8)
					fail("inline data too long");
				node.string = fCursor.Bytes(node.dataSize);
			} else if (node.encoding == 1) {
				node.number = fCursor.Leb();
				// The offset is checked first so that the subtraction cannot wrap; adding offset
				// and size could overflow and let a bad reference pass.
				if (node.number > fHeapSize
					|| node.dataSize > fHeapSize - node.number)
					fail("invalid data reference");
			} else
				fail("invalid raw encoding");
			break;
		default:
			fail("invalid value type");
	}
}


// Reads attributes until a zero tag ends the list. An attribute's children follow its value
// directly, before its next sibling, so the recursion must come after _ReadValue and before the
// next tag is read.
std::vector<Node>
TreeParser::ParseList(size_t depth)
{
	if (depth > kMaximumDepth)
		fail("attributes nested too deeply");
	std::vector<Node> list;
	while (true) {
		uint64_t tag = fCursor.Leb();
		if (tag == 0)
			return list;
		// Tags are stored plus one, which leaves zero free as the end mark. Example: a stored 2574
		// becomes 2573, that is ID 13, type 4, no children and encoding 1 (13 + 4 * 128 + 1 *
		// 2048).
		tag--;
		Node node;
		node.id = tag & 0x7f;
		node.type = (tag >> 7) & 7;
		bool hasChildren = (tag >> 10) & 1;
		node.encoding = (tag >> 11) & 3;
		if (tag >> 13 != 0)
			fail("tag bits beyond the encoding");
		// Has to come before the lookup in kTypes, as the seven ID bits can exceed the table.
		if (node.id >= sizeof(kTypes))
			fail("attribute ID " + std::to_string(node.id) + " unknown");
		if (node.type != kTypes[node.id]) {
			fail("attribute ID " + std::to_string(node.id) + " with type "
				+ std::to_string(node.type));
		}
		// IDs up to kLastTOCAttribute belong to the TOC and the others to the package attributes;
		// either kind in the other section is an error.
		if (fTOC != (node.id <= kLastTOCAttribute)) {
			fail("attribute ID " + std::to_string(node.id)
				+ " in the wrong section");
		}
		_ReadValue(node);
		if (hasChildren) {
			node.children = ParseList(depth + 1);
			if (node.children.empty())
				fail("children flag with an empty list");
		}
		list.push_back(std::move(node));
	}
}

}	// namespace


// The pointers refer into this node's own list and become invalid when that list changes or the
// node goes away.
std::vector<const Node*>
Node::Children(uint8_t childID) const
{
	std::vector<const Node*> found;
	for (const Node& child : children) {
		if (child.id == childID)
			found.push_back(&child);
	}
	return found;
}


// The header gives the sizes _ReadChunks needs, and the sections can be located only in the
// unpacked heap. They are measured from its end: in a heap of 1000 bytes with 100 of attributes
// and a TOC of 200, attributes start at 900, the TOC at 700, and file data takes the first 700.
Package::Package(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	if (!stream)
		fail("cannot open " + path);
	std::ostringstream contents;
	contents << stream.rdbuf();
	fFile = contents.str();

	_ReadHeader();
	_ReadChunks();

	uint64_t attributesOffset = fHeap.size() - fHeader.attributesLength;
	if (fHeader.tocLength > attributesOffset)
		fail("TOC larger than the heap");
	uint64_t tocOffset = attributesOffset - fHeader.tocLength;
	fDataSize = tocOffset;
	fTOC = _ReadSection(tocOffset, fHeader.tocLength,
		fHeader.tocStringsLength, fHeader.tocStringsCount, "TOC");
	fAttributes = _ReadSection(attributesOffset, fHeader.attributesLength,
		fHeader.attributesStringsLength, fHeader.attributesStringsCount,
		"package attributes");
	// Advances fDataEnd past each file's heap data. The comparison below then finds both a gap in
	// front of the TOC and data reaching into it, which the parser's check against the whole heap
	// lets through.
	_CollectEntries(fTOC.tree, "");
	if (fDataEnd != fDataSize)
		fail("file data does not fill the heap in front of the TOC");
}


void
Package::_ReadHeader()
{
	if (fFile.size() < 80)
		fail("shorter than the header");
	if (fFile.compare(0, 4, "kpkg") != 0)
		fail("magic");
	Header& h = fHeader;
	h.headerSize = big_endian(fFile, 4, 2);
	h.version = big_endian(fFile, 6, 2);
	h.totalSize = big_endian(fFile, 8, 8);
	h.minorVersion = big_endian(fFile, 16, 2);
	h.compression = big_endian(fFile, 18, 2);
	h.chunkSizeField = big_endian(fFile, 20, 4);
	h.heapStored = big_endian(fFile, 24, 8);
	h.heapUncompressed = big_endian(fFile, 32, 8);
	h.attributesLength = big_endian(fFile, 40, 4);
	h.attributesStringsLength = big_endian(fFile, 44, 4);
	h.attributesStringsCount = big_endian(fFile, 48, 4);
	if (big_endian(fFile, 52, 4) != 0)
		fail("reserved header bytes not zero");
	h.tocLength = big_endian(fFile, 56, 8);
	h.tocStringsLength = big_endian(fFile, 64, 8);
	h.tocStringsCount = big_endian(fFile, 72, 8);

	if (h.version != 2 || h.minorVersion > 1)
		fail("format version");
	// A longer header is accepted; the heap starts at headerSize, not at byte 80.
	if (h.headerSize < 80)
		fail("header size");
	if (h.totalSize != fFile.size())
		fail("total size differs from the file size");
	// stricter than the loader: nothing after the heap
	if (h.heapStored != h.totalSize - h.headerSize)
		fail("the heap does not end the file");
	// 0 is an uncompressed heap, 1 zlib and 2 zstd, as _DecompressChunk tells them apart.
	if (h.compression > 2)
		fail("heap compression");
	if (h.attributesLength > (1 << 20) || h.tocLength > (64 << 20))
		fail("section beyond the loader's limit");
}


// Rebuilds the whole heap in fHeap, chunk by chunk. In a compressed heap of several chunks, a
// table behind the chunk data holds the stored sizes; chunk offsets are not stored but follow from
// adding up the sizes.
void
Package::_ReadChunks()
{
	const Header& h = fHeader;
	// Rounds up: 150000 bytes make 3 chunks, the last of 18928 bytes.
	uint64_t count = (h.heapUncompressed + kChunk - 1) / kChunk;
	uint64_t dataSize = h.heapStored;
	if (h.heapUncompressed == 0 && h.heapStored != 0)
		fail("stored bytes for an empty heap");
	if (h.compression == 0) {
		if (h.heapStored != h.heapUncompressed)
			fail("uncompressed heap sizes differ");
	} else if (count > 1) {
		// Two bytes for each chunk but the last, holding the stored size less one. The last chunk
		// takes whatever is left in front of the table.
		uint64_t tableSize = 2 * (count - 1);
		// Equality fails too, since some chunk data must remain; the check also keeps the
		// subtraction below from wrapping.
		if (tableSize >= h.heapStored)
			fail("chunk table larger than the heap");
		dataSize -= tableSize;
		for (uint64_t i = 0; i + 1 < count; i++) {
			fChunkTable.push_back(uint16_t(big_endian(fFile,
				h.headerSize + dataSize + 2 * i, 2)));
		}
	}

	uint64_t offset = 0;
	for (uint64_t i = 0; i < count; i++) {
		Chunk chunk;
		chunk.fileOffset = offset;
		chunk.size = uint32_t(std::min(kChunk,
			h.heapUncompressed - i * kChunk));
		if (h.compression == 0)
			chunk.storedSize = chunk.size;
		else if (i + 1 < count)
			chunk.storedSize = uint32_t(fChunkTable[i]) + 1;
		else {
			if (offset >= dataSize)
				fail("last chunk beyond the chunk data");
			chunk.storedSize = uint32_t(dataSize - offset);
		}
		if (chunk.storedSize > chunk.size)
			fail("chunk " + std::to_string(i) + " stored larger than its data");
		offset += chunk.storedSize;
		if (offset > dataSize)
			fail("chunk " + std::to_string(i) + " beyond the chunk data");
		fChunks.push_back(chunk);
		fHeap += _DecompressChunk(chunk);
	}
	if (offset != dataSize)
		fail("chunk data and chunk sizes disagree");
}


// Returns exactly chunk.size bytes for a compressed chunk or throws, because the offsets of all
// later heap data depend on it.
std::string
Package::_DecompressChunk(const Chunk& chunk) const
{
	const char* stored = fFile.data() + fHeader.headerSize + chunk.fileOffset;
	if (chunk.IsRaw())
		return std::string(stored, chunk.storedSize);

	std::string output(chunk.size, '\0');
	if (fHeader.compression == 1) {
		// Holds the buffer's capacity going in and the bytes written coming out. A chunk that
		// unpacks to less still returns Z_OK, hence the extra comparison.
		uLongf length = chunk.size;
		if (uncompress(reinterpret_cast<Bytef*>(&output[0]), &length,
				reinterpret_cast<const Bytef*>(stored),
				chunk.storedSize) != Z_OK
			|| length != chunk.size)
			fail("zlib chunk does not decompress to its size");
	} else {
		// The result is either a length or an error code in the same type, so ZSTD_isError has to
		// be asked.
		size_t length = ZSTD_decompress(&output[0], chunk.size, stored,
			chunk.storedSize);
		if (ZSTD_isError(length) || length != chunk.size)
			fail("zstd chunk does not decompress to its size");
	}
	return output;
}


// A section is a table of NUL-terminated strings, closed by an empty one, followed by the
// attribute tree. The name is more than a label for messages: "TOC" selects which attribute IDs
// the parser allows.
Section
Package::_ReadSection(uint64_t offset, uint64_t length,
	uint64_t stringsLength, uint64_t stringsCount, const char* name) const
{
	// A table without strings takes 0 bytes, or 1 for the lone end mark.
	if ((stringsLength <= 1) != (stringsCount == 0) || stringsLength > length)
		fail(std::string("strings subsection of ") + name);
	std::string bytes = fHeap.substr(offset, length);
	Section section;
	Cursor cursor(bytes, name);
	if (stringsCount > 0) {
		while (true) {
			// Without this, a table lacking its end mark would be read on into the attribute tree.
			if (cursor.Position() >= stringsLength)
				fail(std::string("malformed strings of ") + name);
			std::string string = cursor.String();
			if (string.empty())
				break;
			section.strings.push_back(string);
		}
		if (cursor.Position() != stringsLength
			|| section.strings.size() != stringsCount)
			fail(std::string("string count or length of ") + name);
	}
	// Moves only for an empty table, where the loop above did not run and a lone end mark may have
	// to be skipped.
	cursor.Seek(stringsLength);

	TreeParser parser(cursor, section.strings, name == std::string("TOC"),
		fHeap.size());
	section.tree = parser.ParseList(0);
	if (!cursor.AtEnd())
		fail(std::string("excess bytes in ") + name);

	// every table string pays for itself
	for (size_t i = 0; i < section.strings.size(); i++) {
		uint64_t uses = parser.Uses()[i];
		uint64_t length = section.strings[i].size() + 1;
		// Left is the cost of writing the string inline each time, right that of one table copy
		// plus the references. At index 0, "abc" with its NUL costs 4: two uses pass (8 against
		// 6), a single use fails (4 against 5). Equal cost fails as well.
		if (uses * length <= length + uses * leb_length(i)) {
			fail("table string \"" + section.strings[i] + "\" of " + name
				+ " used " + std::to_string(uses) + " times");
		}
	}
	return section;
}


// Records each entry (ID 0) of one directory level in fEntries and recurses into directories. The
// list is a directory node's full child list, so it also holds that directory's own attributes,
// which the calling level has already handled.
void
Package::_CollectEntries(const std::vector<Node>& list,
	const std::string& prefix)
{
	std::set<std::string> names;
	for (const Node& node : list) {
		// a directory's own attributes come first; the top level holds
		// entries only
		if (node.id != 0 && prefix.empty())
			fail("attribute " + std::to_string(node.id) + " among entries");
		if (node.id != 0)
			continue;
		if (!valid_name(node.string))
			fail("invalid entry name \"" + node.string + "\"");
		if (!names.insert(node.string).second)
			fail("name \"" + node.string + "\" twice in " + prefix);
		if (node.children.empty())
			fail("entry " + prefix + node.string + " without children");

		std::string path = prefix + node.string;
		Entry entry;
		// Without a type attribute an entry is a regular file with permissions 0644.
		uint32_t mode = 0x81a4;
		bool nestedSeen = false;
		bool hasData = false;
		for (const Node& child : node.children) {
			// Nested entries are left to the recursion below, once the entry's kind is known.
			if (child.id == 0) {
				nestedSeen = true;
				continue;
			}
			if (nestedSeen)
				fail(path + ": attribute after a nested entry");
			switch (child.id) {
				case 1:
					if (child.number > 2)
						fail(path + ": file type");
					// Sets the type's default permissions too: 0644 for a file, 0755 for a
					// directory, 0777 for a link. A permissions attribute therefore counts only
					// when it comes after the type.
					mode = (mode & ~0xffffu)
						| (child.number == 0 ? 0x81a4 : child.number == 1
							? 0x41ed : 0xa1ff);
					break;
				case 2:
					mode = (mode & ~0xfffu) | (child.number & 0xfff);
					break;
				case 6:
					entry.modifiedSeconds = child.number;
					break;
				case 9:
					entry.modifiedNanoseconds = child.number;
					break;
				case 13:
					hasData = true;
					entry.inlineData = child.encoding == 0;
					if (entry.inlineData) {
						entry.data = child.string;
						break;
					}
					if (child.dataSize <= 8)
						fail(path + ": data that fits inline is in the heap");
					// data in TOC order, back to back from the heap's start
					if (child.number != fDataEnd)
						fail(path + ": data not behind the previous file's");
					entry.heapOffset = child.number;
					entry.data = fHeap.substr(child.number, child.dataSize);
					// The next file's data must start here: after 100 bytes at offset 0, at offset
					// 100.
					fDataEnd += child.dataSize;
					break;
				case 14:
					entry.linkTarget = child.string;
					break;
				default:
					fail(path + ": unexpected attribute "
						+ std::to_string(child.id));
			}
		}
		switch (mode & 0xf000) {
			case 0x4000:
				entry.kind = 'd';
				break;
			case 0xa000:
				entry.kind = 'l';
				if (node.Children(14).size() != 1)
					fail(path + ": link without one target");
				break;
			default:
				entry.kind = 'f';
				break;
		}
		// These checks wait until all attributes are read, because the type may come after the
		// data.
		if (nestedSeen && entry.kind != 'd')
			fail(path + ": entries inside a non-directory");
		if (hasData && entry.kind != 'f')
			fail(path + ": data of a non-file");
		entry.permissions = mode & 0xfff;
		// Keys are paths without a leading slash, such as "a/b", since the top level has an empty
		// prefix.
		fEntries[path] = entry;
		if (entry.kind == 'd')
			_CollectEntries(node.children, path + "/");
	}
}

}	// namespace kpkg_check
