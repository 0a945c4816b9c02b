// Writing a package file.

#include "package_build.h"

#include "heap_writer.h"
#include "output_file.h"
#include "package_header.h"
#include "section_encoder.h"
#include "toc_builder.h"

namespace {

// Builds a package in an order set by what each step needs. The package attributes depend only on
// `info`, so package_build encodes and measures them before the output exists. append_sections
// then lets toc_build work on the heap and encodes the TOC from the resulting tree. The header,
// whose sizes are known only at the end, is written last over its placeholder. A failure in an
// earlier step returns without reaching Commit, which puts the file in the target's place.
bool
check_section(const std::string& target, const char* name,
	const EncodedSection& section, uint64_t limit, Error& error)
{
	if (section.fBytes.size() <= limit)
		return true;
	return error.Set(target, std::string("the ") + name + " section of "
		+ std::to_string(section.fBytes.size())
		+ " bytes is larger than the loader reads ("
		+ std::to_string(limit) + " bytes)");
}


// The metadata sections close the heap: the TOC, then the package
// attributes, which end it.
bool
append_sections(const std::string& target, const SourceEntry& root,
	const EncodedSection& attributes, HeapWriter& heap, PackageHeader& header,
	Error& error)
{
	AttributeList tree;
	if (!toc_build(root, heap, tree, error))
		return false;
	EncodedSection toc = section_encode(tree);
	tree.clear();
	if (!check_section(target, "TOC", toc, kpkg::kTOCLimit, error))
		return false;

	// These are lengths before compression, and both sections end the heap, so they are found by
	// counting back: with 1000 uncompressed bytes, 100 of attributes and 300 of TOC, the TOC
	// starts at 600.
	header.fTOC = SectionLengths::Of(toc);
	header.fAttributes = SectionLengths::Of(attributes);
	return heap.Append(toc.fBytes.data(), toc.fBytes.size(), error)
		&& heap.Append(attributes.fBytes.data(), attributes.fBytes.size(),
			error);
}

}	// namespace


bool
package_build(const SourceEntry& root, const PackageInfo& info,
	const CompressionChoice& compression, const std::string& target,
	Error& error)
{
	AttributeList attributeTree;
	if (!compression_check_level(compression, error)
		|| !package_info_attributes(info, attributeTree, error)
		|| !toc_check(root, error))
		return false;
	EncodedSection attributes = section_encode(attributeTree);
	if (!check_section(target, "package attributes", attributes,
			kpkg::kAttributesLimit, error))
		return false;

	std::unique_ptr<ChunkCompressor> compressor;
	// Without compression the pointer stays null, which HeapWriter takes as a heap stored as it
	// is.
	if (compression.fAlgorithm != kpkg::kCompressionNone) {
		compressor = chunk_compressor_create(compression, error);
		if (!compressor)
			return false;
	}

	OutputFile output;
	// The zeros keep the header's place, so that the heap starts right behind it.
	uint8_t headerBytes[kpkg::kHeaderSize] = {};
	if (!output.Create(target, error)
		|| !output.Append(headerBytes, sizeof(headerBytes), error))
		return false;

	PackageHeader header;
	header.fCompression = compression.fAlgorithm;
	HeapWriter heap(output, std::move(compressor));
	if (!append_sections(target, root, attributes, heap, header, error)
		|| !heap.Finish(error))
		return false;

	// Finish may still write a partial chunk and the size table, so the sizes are final only now.
	// An uncompressed heap of 1000 bytes gives a total of 1080.
	header.fHeapStoredSize = heap.StoredSize();
	header.fHeapUncompressedSize = heap.UncompressedSize();
	header.fTotalSize = output.Size();
	package_header_encode(header, headerBytes);
	return output.WriteAt(0, headerBytes, sizeof(headerBytes), error)
		&& output.Commit(error);
}
