// efi-image-check ELF PE SECTION...: checks that the EFI application can
// relocate itself. The ELF image is the linked shared object, the PE the
// loader.efi made from it, the sections those the PE was told to keep.
//
// - every dynamic relocation is R_X86_64_RELATIVE (or R_X86_64_NONE) and in
//   the one table the dynamic section names, and no symbol is unresolved;
// - every relocated place lies in a kept, writable section and holds the
//   record's addend, the unrelocated address _relocate adds the load base
//   to;
// - the PE holds every kept section at its ELF address with the same bytes
//   (so _DYNAMIC and the records are where _relocate looks), enters at the
//   ELF entry point and is not marked as having its relocations stripped.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads an ELF and a PE file into memory, reduces each to its entry point and section list, and
// compares the two. The parsers fetch fields through Reader, which turns an access beyond the file
// into 0 and a flag tested once at the end. Faults go through fail, which counts them and returns,
// so one run can report several. main stops early if a file cannot be read or parsed; otherwise it
// runs the checks in turn and derives the exit status from the count.
typedef std::vector<uint8_t> Bytes;

// Raised by fail alone and read at the end of main, where a non-zero count makes the exit status
// 1.
int sFailures = 0;


// Does not end the program: a caller that cannot go on after a fault has to return or continue
// itself.
void
fail(const std::string& message)
{
	std::fprintf(stderr, "efi-image-check: %s\n", message.c_str());
	sFailures++;
}


std::string
hex(uint64_t value)
{
	// Sixteen digits, the prefix and the terminator need 19 bytes. Zero prints as "0", since #
	// adds no prefix to it.
	char text[32];
	std::snprintf(text, sizeof(text), "%#llx", (unsigned long long)value);
	return text;
}


// Returns false if the file cannot be opened. An empty file succeeds here and is turned down by
// the parsers' minimum size of 64 bytes.
bool
read_file(const char* path, Bytes& bytes)
{
	std::ifstream file(path, std::ios::binary);
	if (!file)
		return false;
	bytes.assign(std::istreambuf_iterator<char>(file),
		std::istreambuf_iterator<char>());
	return true;
}


// Little-endian fields; reads outside the file give 0 and count as failure.
struct Reader {
	// A reference, so the bytes must outlive the reader.
	const Bytes& bytes;
	// Stays set once an access has failed, which lets a caller read many fields and test once.
	bool outside;

	explicit Reader(const Bytes& data) : bytes(data), outside(false) {}

	uint64_t Get(uint64_t offset, int size)
	{
		// Compares the size with what remains instead of adding it to the offset, which could wrap
		// for a huge offset. In a 64-byte file, 8 bytes at offset 60 fail, as 4 remain.
		if (offset > bytes.size() || bytes.size() - offset < (uint64_t)size) {
			outside = true;
			return 0;
		}
		// Goes from the last byte to the first, so the bytes 0x34 0x12 give 0x1234 whatever the
		// host's byte order.
		uint64_t value = 0;
		for (int i = size - 1; i >= 0; i--)
			value = (value << 8) | bytes[offset + i];
		return value;
	}

	uint16_t U16(uint64_t offset) { return Get(offset, 2); }
	uint32_t U32(uint64_t offset) { return Get(offset, 4); }
	uint64_t U64(uint64_t offset) { return Get(offset, 8); }
};


// ELF-64 constants
const uint32_t kSectionRela = 4;
const uint32_t kSectionDynamic = 6;
const uint32_t kSectionNoBits = 8;
const uint32_t kSectionRel = 9;
const uint32_t kSectionDynamicSymbols = 11;
const uint64_t kSectionWrite = 0x1;
const uint64_t kSectionAlloc = 0x2;
const int64_t kTagNeeded = 1;
const int64_t kTagPltRelSize = 2;
const int64_t kTagRela = 7;
const int64_t kTagRelaSize = 8;
const int64_t kTagRelaEntrySize = 9;
const int64_t kTagRel = 17;
const int64_t kTagTextRel = 22;
const int64_t kTagJmpRel = 23;
const uint32_t kRelocationNone = 0;
const uint32_t kRelocationRelative = 8;
// Three 8-byte fields: the place, the symbol and type, the addend.
const uint64_t kRelaSize = 24;


// address is where the section lies in the loaded image, offset where its bytes lie in the file.
// The two differ in general, so an address has to be converted before it is used with Reader.
struct ElfSection {
	std::string name;
	uint32_t type;
	uint64_t flags;
	uint64_t address;
	uint64_t offset;
	uint64_t size;
	uint64_t entrySize;
};


struct ElfImage {
	uint64_t entry;
	std::vector<ElfSection> sections;
};


bool
parse_elf(const Bytes& bytes, ElfImage& image)
{
	Reader elf(bytes);
	// Byte 4 is the class, 2 for 64 bits; byte 5 the byte order, 1 for little-endian. Another
	// layout would make the offsets below meaningless, hence the return.
	if (bytes.size() < 64 || std::memcmp(bytes.data(), "\x7f" "ELF", 4) != 0
		|| bytes[4] != 2 || bytes[5] != 1) {
		fail("the ELF image is no little-endian ELF-64 file");
		return false;
	}
	// Type 3 is a shared object, machine 62 is x86-64. The header layout is the same for others,
	// so parsing goes on.
	if (elf.U16(16) != 3 || elf.U16(18) != 62)
		fail("the ELF image is no x86-64 shared object");

	image.entry = elf.U64(24);
	uint64_t headers = elf.U64(40);
	uint16_t headerSize = elf.U16(58);
	uint16_t count = elf.U16(60);
	uint16_t names = elf.U16(62);
	// The header numbered names describes the section holding the name strings; its field at 24 is
	// that section's file offset.
	uint64_t namesOffset = elf.U64(headers + names * headerSize + 24);
	for (uint16_t i = 0; i < count; i++) {
		uint64_t header = headers + (uint64_t)i * headerSize;
		ElfSection section;
		uint64_t nameOffset = namesOffset + elf.U32(header);
		// Bounded by the file size because it bypasses Reader: a name without a terminator ends
		// with the file.
		for (; nameOffset < bytes.size() && bytes[nameOffset] != 0; nameOffset++)
			section.name += (char)bytes[nameOffset];
		section.type = elf.U32(header + 4);
		section.flags = elf.U64(header + 8);
		section.address = elf.U64(header + 16);
		section.offset = elf.U64(header + 24);
		section.size = elf.U64(header + 32);
		section.entrySize = elf.U64(header + 56);
		image.sections.push_back(section);
	}
	// Tested after the loop, which is safe to finish on bad headers: failed reads give 0 and the
	// 16-bit count limits it.
	if (elf.outside) {
		fail("the ELF section headers lie outside the file");
		return false;
	}
	return true;
}


// Finds the loaded section holding the whole range, or nullptr. In a section at 0x1000 of size
// 0x100, 8 bytes at 0x10f8 fit and at 0x10f9 do not. Sections that are not loaded are skipped, as
// their address means nothing. The result points into image.sections and is valid while that
// vector is unchanged.
const ElfSection*
section_at(const ElfImage& image, uint64_t address, uint64_t size)
{
	for (const ElfSection& section : image.sections) {
		if ((section.flags & kSectionAlloc) != 0
			&& address >= section.address
			&& address + size <= section.address + section.size) {
			return &section;
		}
	}
	return nullptr;
}


// Addresses are relative to the image base. The raw size may exceed the virtual one through
// padding, or fall short of it when the rest is zero-filled on loading.
struct PeSection {
	uint32_t virtualAddress;
	uint32_t virtualSize;
	uint32_t rawOffset;
	uint32_t rawSize;
};


struct PeImage {
	uint16_t characteristics;
	uint32_t entryPoint;
	std::vector<PeSection> sections;
};


bool
parse_pe(const Bytes& bytes, PeImage& image)
{
	Reader pe(bytes);
	if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') {
		fail("the PE image has no DOS header");
		return false;
	}
	// The DOS header keeps the file offset of the PE signature at 0x3c.
	uint32_t header = pe.U32(0x3c);
	// The characters "PE" and two zero bytes, read as a little-endian number.
	if (pe.U32(header) != 0x00004550) {
		fail("the PE image has no PE signature");
		return false;
	}
	if (pe.U16(header + 4) != 0x8664)
		fail("the PE image is not for x86-64");
	uint16_t count = pe.U16(header + 6);
	uint16_t optionalSize = pe.U16(header + 20);
	image.characteristics = pe.U16(header + 22);
	uint32_t optional = header + 24;
	if (pe.U16(optional) != 0x20b)
		fail("the PE image is no PE32+ image");
	image.entryPoint = pe.U32(optional + 16);

	// The optional header's length varies, so the section table is found by the size the file
	// states.
	uint32_t table = optional + optionalSize;
	for (uint16_t i = 0; i < count; i++) {
		uint32_t entry = table + i * 40;
		// Follows the order of PeSection's members, not that of the file, where the virtual size
		// at 8 precedes the address at 12 and the raw size at 16 precedes the offset at 20.
		image.sections.push_back({ pe.U32(entry + 12), pe.U32(entry + 8),
			pe.U32(entry + 20), pe.U32(entry + 16) });
	}
	if (pe.outside) {
		fail("the PE headers lie outside the file");
		return false;
	}
	return true;
}


// The PE's file bytes of the image range [address, address + size), or
// false when no section holds them all.
bool
pe_bytes(const Bytes& bytes, const PeImage& image, uint64_t address,
	uint64_t size, const uint8_t** data)
{
	for (const PeSection& section : image.sections) {
		// Padding beyond the virtual size is no content, and what lies beyond the raw size is not
		// in the file. Sizes 0x180 and 0x200 therefore give 0x180 held bytes, whichever is which.
		uint64_t held = std::min(section.virtualSize, section.rawSize);
		if (address < section.virtualAddress
			|| address + size > section.virtualAddress + held) {
			continue;
		}
		// For a section at 0x3000 with raw offset 0x2400, address 0x3010 is found at 0x2410.
		uint64_t offset = section.rawOffset + (address - section.virtualAddress);
		if (offset + size > bytes.size())
			return false;
		*data = bytes.data() + offset;
		return true;
	}
	return false;
}


void
check_kept_sections(const Bytes& elfBytes, const ElfImage& elf,
	const Bytes& peBytes, const PeImage& pe, const std::set<std::string>& kept)
{
	for (const std::string& name : kept) {
		const ElfSection* section = nullptr;
		for (const ElfSection& candidate : elf.sections) {
			if (candidate.name == name)
				section = &candidate;
		}
		if (section == nullptr) {
			fail("the ELF image has no section " + name);
			continue;
		}
		// There are no file bytes to compare for such a section, so keeping one is reported as a
		// fault by itself.
		if (section->type == kSectionNoBits) {
			fail(name + " has no file contents; the firmware need not clear it");
			continue;
		}
		const uint8_t* data;
		if (!pe_bytes(peBytes, pe, section->address, section->size, &data)) {
			fail("the PE does not hold " + name + " at " + hex(section->address));
			continue;
		}
		// The range test comes first so that memcmp stays within the ELF bytes.
		if (section->offset + section->size > elfBytes.size()
			|| std::memcmp(data, elfBytes.data() + section->offset,
				section->size) != 0) {
			fail("the PE's " + name + " differs from the ELF image's");
		}
	}
}


// Returns the number of relative relocations checked.
int
check_relocations(const Bytes& elfBytes, const ElfImage& elf,
	const Bytes& peBytes, const PeImage& pe, const std::set<std::string>& kept)
{
	Reader reader(elfBytes);
	// Found by type, not by name.
	const ElfSection* dynamic = nullptr;
	for (const ElfSection& section : elf.sections) {
		if (section.type == kSectionDynamic)
			dynamic = &section;
	}
	if (dynamic == nullptr) {
		fail("the ELF image has no dynamic section (_DYNAMIC)");
		return 0;
	}
	uint64_t table = 0, tableSize = 0, entrySize = 0;
	bool hasTable = false;
	// Entries are a tag and a value of 8 bytes each; tag 0 ends the list before the section does.
	for (uint64_t entry = dynamic->offset;
			entry + 16 <= dynamic->offset + dynamic->size; entry += 16) {
		int64_t tag = reader.U64(entry);
		uint64_t value = reader.U64(entry + 8);
		if (tag == 0)
			break;
		if (tag == kTagRela) {
			hasTable = true;
			table = value;
		} else if (tag == kTagRelaSize)
			tableSize = value;
		else if (tag == kTagRelaEntrySize)
			entrySize = value;
		else if (tag == kTagNeeded || tag == kTagJmpRel
			|| tag == kTagPltRelSize || tag == kTagRel || tag == kTagTextRel) {
			fail("the dynamic section has tag " + hex(tag) + ", which needs "
				"a dynamic linker");
		}
	}
	// Without the table or with another record size the records cannot be walked. Returning 0
	// makes main report in addition that nothing was checked.
	if (!hasTable || entrySize != kRelaSize) {
		fail("the dynamic section names no RELA table of 24-byte records");
		return 0;
	}

	// the table _relocate walks must be all there is
	uint64_t allocatedRelocations = 0;
	for (const ElfSection& section : elf.sections) {
		if ((section.type == kSectionRela || section.type == kSectionRel)
			&& (section.flags & kSectionAlloc) != 0) {
			// Sections that fail the test below count as well. A table of 0x48 bytes next to a
			// second section of 0x18 is reported twice: as a section outside the table, and as
			// 0x48 against a sum of 0x60.
			allocatedRelocations += section.size;
			if (section.address != table || section.type != kSectionRela) {
				fail("relocation section " + section.name + " is not the "
					"table of the dynamic section");
			}
		}
	}
	if (allocatedRelocations != tableSize) {
		fail("the dynamic section's table size " + hex(tableSize)
			+ " differs from the relocation sections' " + hex(allocatedRelocations));
	}
	const ElfSection* tableSection = section_at(elf, table, tableSize);
	if (tableSection == nullptr || tableSize % kRelaSize != 0) {
		fail("the relocation table lies in no section or has partial records");
		return 0;
	}

	int relative = 0;
	// The dynamic section gives the table's address; the records are read at its file offset.
	uint64_t first = tableSection->offset + (table - tableSection->address);
	for (uint64_t record = first; record < first + tableSize;
			record += kRelaSize) {
		uint64_t place = reader.U64(record);
		uint64_t info = reader.U64(record + 8);
		uint64_t addend = reader.U64(record + 16);
		// The low half of the field is the type, the high half a symbol index, which a relative
		// relocation does not use.
		uint32_t type = (uint32_t)info;
		if (type == kRelocationNone)
			continue;
		if (type != kRelocationRelative) {
			fail("relocation at " + hex(place) + " has type " + hex(type)
				+ ", which _relocate does not apply");
			continue;
		}
		// Counted before the place is examined, so a record with a faulty place is included.
		relative++;

		// All 8 bytes must lie in one section, since the relocation rewrites a 64-bit value.
		const ElfSection* section = section_at(elf, place, 8);
		if (section == nullptr || kept.count(section->name) == 0) {
			fail("relocated place " + hex(place) + " lies in "
				+ (section != nullptr ? section->name : "no section")
				+ ", which the PE does not keep");
			continue;
		}
		// firmware may map read-only sections read-only
		if ((section->flags & kSectionWrite) == 0) {
			fail("relocated place " + hex(place) + " lies in the read-only "
				"section " + section->name);
		}
		// The same address to file offset conversion, for the relocated place.
		uint64_t linked = reader.U64(section->offset + place - section->address);
		if (linked != addend) {
			fail("relocated place " + hex(place) + " holds " + hex(linked)
				+ " instead of its addend " + hex(addend));
		}
		const uint8_t* data;
		if (!pe_bytes(peBytes, pe, place, 8, &data)) {
			fail("the PE has no bytes at relocated place " + hex(place));
			continue;
		}
		uint64_t inPe = 0;
		// pe_bytes has vouched for 8 bytes at data, which are put together little-endian as in
		// Reader::Get.
		for (int i = 7; i >= 0; i--)
			inPe = (inPe << 8) | data[i];
		if (inPe != addend) {
			fail("the PE holds " + hex(inPe) + " at relocated place "
				+ hex(place) + " instead of " + hex(addend));
		}
	}
	if (reader.outside)
		fail("the relocation records lie outside the ELF file");
	return relative;
}


// Symbols are 24-byte entries with the section index at byte 6; index 0 means undefined. Binding
// is not looked at, so an undefined weak symbol is reported too.
void
check_symbols(const Bytes& elfBytes, const ElfImage& elf)
{
	Reader reader(elfBytes);
	for (const ElfSection& section : elf.sections) {
		if (section.type != kSectionDynamicSymbols)
			continue;
		// entry 0 is the null symbol
		for (uint64_t symbol = section.offset + 24;
				symbol + 24 <= section.offset + section.size; symbol += 24) {
			if (reader.U16(symbol + 6) == 0) {
				fail("the image has an unresolved symbol (dynamic symbol "
					+ hex((symbol - section.offset) / 24) + ")");
			}
		}
	}
}

}	// namespace


int
main(int argc, char** argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: efi-image-check ELF PE SECTION...\n");
		return 2;
	}
	Bytes elfBytes, peBytes;
	if (!read_file(argv[1], elfBytes) || !read_file(argv[2], peBytes)) {
		std::fprintf(stderr, "efi-image-check: cannot read %s or %s\n",
			argv[1], argv[2]);
		return 2;
	}
	// A set, so a section named twice on the command line is checked once.
	std::set<std::string> kept(argv + 3, argv + argc);

	ElfImage elf;
	PeImage pe;
	// A broken ELF file ends the run before the PE is parsed.
	if (!parse_elf(elfBytes, elf) || !parse_pe(peBytes, pe))
		return 1;

	check_kept_sections(elfBytes, elf, peBytes, pe, kept);
	int relative = check_relocations(elfBytes, elf, peBytes, pe, kept);
	check_symbols(elfBytes, elf);

	const ElfSection* entry = section_at(elf, elf.entry, 1);
	if (entry == nullptr || entry->name != ".text")
		fail("the entry point " + hex(elf.entry) + " is not in .text");
	// Both are compared as they stand: the PE's is relative to its image base, so the ELF has to
	// be linked at address 0 for them to agree.
	if (pe.entryPoint != elf.entry)
		fail("the PE enters at " + hex(pe.entryPoint) + ", not at _start");
	// Bit 0 tells a loader that the image cannot be moved from its preferred base.
	if ((pe.characteristics & 0x0001) != 0)
		fail("the PE is marked as having its relocations stripped");
	// Keeps an image without relative relocations from passing just because the loop had nothing
	// to look at.
	if (relative == 0)
		fail("the image has no relative relocations: nothing was checked");

	if (sFailures > 0)
		return 1;
	std::printf("efi-image-check: %d relative relocations checked\n", relative);
	return 0;
}
