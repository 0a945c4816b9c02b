// Reading a package file apart from its attributes' meaning: header, heap
// reader, sections with their string tables, and the attribute trees.

#include <package/kpkg/ReaderImplBase.h>

#include <new>
#include <stdlib.h>
#include <string.h>

#include <support/ByteOrder.h>
#include <support/ZlibCompressionAlgorithm.h>
#include <support/ZstdCompressionAlgorithm.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

// A path of PATH_MAX characters has no more components than this; the
// stack of open lists is not allowed to grow with the file beyond it.
static const int kMaxAttributeTreeDepth = 512;

// Indexed by attribute ID, so the order has to follow the ID enum exactly. _ReadAttribute()
// refuses a known attribute whose tag carries another type than the one listed here.
static const uint8 kAttributeTypes[B_KPKG_ATTRIBUTE_ID_ENUM_COUNT] = {
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// dir:entry
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:type
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:permissions
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// file:user
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// file:group
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:atime
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:mtime
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:crtime
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:atime:nanos
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:mtime:nanos
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:crtime:nanos
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// file:attribute
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// file:attribute:type
	B_KPKG_ATTRIBUTE_TYPE_RAW,		// data
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// symlink:path
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:name
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:summary
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:description
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:vendor
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:packager
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:flags
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:architecture
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:version.major
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:version.minor
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:version.micro
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:version.revision
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:copyright
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:license
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:provides
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:requires
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:supplements
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:conflicts
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:freshens
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:replaces
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:resolvable.operator
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:checksum
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:version.prerelease
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:provides.compatible
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:url
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:source-url
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:install-path
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:base-package
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:global-writable-file
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user-settings-file
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:writable-file-update-type
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:settings-file-template
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user.real-name
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user.home
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user.shell
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:user.group
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:group
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:post-install-script
	B_KPKG_ATTRIBUTE_TYPE_UINT,		// package:is-writable-directory
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package
	B_KPKG_ATTRIBUTE_TYPE_STRING,	// package:pre-uninstall-script
};


PackageFileSection::PackageFileSection(const char* name)
	:
	uncompressedLength(0),
	data(NULL),
	offset(0),
	currentOffset(0),
	stringsLength(0),
	stringsCount(0),
	strings(NULL),
	name(name)
{
}


PackageFileSection::~PackageFileSection()
{
	// The array holds pointers into data, so only the array itself is deleted and the strings go
	// with the buffer.
	delete[] strings;
	free(data);
}


ReaderImplBase::ReaderImplBase(const char* fileType, BErrorOutput* errorOutput)
	:
	fPackageAttributesSection("package attributes"),
	fFileType(fileType),
	fErrorOutput(errorOutput),
	fFile(NULL),
	fOwnsFile(false),
	fMinorFormatVersion(0),
	fCurrentMinorFormatVersion(B_KPKG_MINOR_VERSION),
	fRawHeapReader(NULL),
	fHeapReader(NULL),
	fCurrentSection(NULL)
{
}


ReaderImplBase::~ReaderImplBase()
{
	// The heap reader goes before the file it points to. fHeapReader refers to the same object and
	// must not be deleted as well.
	delete fRawHeapReader;
	if (fOwnsFile)
		delete fFile;
}


status_code
ReaderImplBase::Init(BPositionIO* file, bool keepFile, kpkg_header& _header,
	uint32 flags)
{
	if (file == NULL)
		return STATUS_INVALID_ARGUMENT;
	// From here on the destructor deletes a file passed with keepFile, also when a later step of
	// Init() fails, so the caller must not delete it then.
	fFile = file;
	fOwnsFile = keepFile;

	off_t fileSize;
	status_code status = fFile->GetSize(&fileSize);
	if (status == STATUS_NOT_SUPPORTED) {
		// -1 stands for an unknown size and turns off the comparisons with the real file size,
		// here and in _CheckHeader().
		fileSize = -1;
	} else if (status != STATUS_OK) {
		fErrorOutput->PrintError("Error: Failed to get size of %s file: %s\n",
			fFileType, strerror(status));
		return status;
	}
	if (fileSize >= 0 && fileSize < (off_t)sizeof(kpkg_header)) {
		fErrorOutput->PrintError(
			"Error: Invalid %s file: Length shorter than header!\n",
			fFileType);
		return STATUS_BAD_DATA;
	}

	kpkg_header header;
	status = fFile->ReadAtExactly(0, &header, sizeof(header));
	if (status != STATUS_OK) {
		fErrorOutput->PrintError("_ReadBuffer(%p, %lu) failed to read data: "
			"%s\n", &header, sizeof(header), strerror(status));
		return status;
	}

	// The file stores its header fields in big-endian order. The raw copy stays local, and code
	// after this block works with the converted _header only.
	_header.magic = B_BENDIAN_TO_HOST_INT32(header.magic);
	_header.header_size = B_BENDIAN_TO_HOST_INT16(header.header_size);
	_header.version = B_BENDIAN_TO_HOST_INT16(header.version);
	_header.total_size = B_BENDIAN_TO_HOST_INT64(header.total_size);
	_header.minor_version = B_BENDIAN_TO_HOST_INT16(header.minor_version);
	_header.heap_compression = B_BENDIAN_TO_HOST_INT16(header.heap_compression);
	_header.heap_chunk_size = B_BENDIAN_TO_HOST_INT32(header.heap_chunk_size);
	_header.heap_size_compressed
		= B_BENDIAN_TO_HOST_INT64(header.heap_size_compressed);
	_header.heap_size_uncompressed
		= B_BENDIAN_TO_HOST_INT64(header.heap_size_uncompressed);
	_header.attributes_length
		= B_BENDIAN_TO_HOST_INT32(header.attributes_length);
	_header.attributes_strings_length
		= B_BENDIAN_TO_HOST_INT32(header.attributes_strings_length);
	_header.attributes_strings_count
		= B_BENDIAN_TO_HOST_INT32(header.attributes_strings_count);
	_header.reserved1 = B_BENDIAN_TO_HOST_INT32(header.reserved1);
	_header.toc_length = B_BENDIAN_TO_HOST_INT64(header.toc_length);
	_header.toc_strings_length
		= B_BENDIAN_TO_HOST_INT64(header.toc_strings_length);
	_header.toc_strings_count
		= B_BENDIAN_TO_HOST_INT64(header.toc_strings_count);

	// Has to come before the heap reader is made, which takes its offset and sizes from these
	// fields.
	status = _CheckHeader(_header, fileSize, flags);
	if (status != STATUS_OK)
		return status;

	// The heap starts right behind the header, so the header size serves as the heap's offset.
	return _InitHeapReader(_header.heap_compression, _header.header_size,
		_header.heap_size_compressed, _header.heap_size_uncompressed);
}


status_code
ReaderImplBase::_CheckHeader(const kpkg_header& header, off_t fileSize,
	uint32 flags)
{
	if (header.magic != B_KPKG_MAGIC) {
		fErrorOutput->PrintError("Error: Invalid %s file: Invalid magic\n",
			fFileType);
		return STATUS_BAD_DATA;
	}

	// A different major version gets a status of its own, so callers can tell it from a damaged
	// file. The flag silences the message but not the error.
	if (header.version != B_KPKG_VERSION) {
		if ((flags & B_KPKG_READER_DONT_PRINT_VERSION_MISMATCH_MESSAGE) == 0) {
			fErrorOutput->PrintError(
				"Error: Invalid/unsupported %s file version (%d)\n",
				fFileType, header.version);
		}
		return STATUS_MISMATCHED_VALUES;
	}

	// A newer minor version is not refused. It is remembered so that _ReadAttribute() can let
	// unknown attribute IDs pass.
	fMinorFormatVersion = header.minor_version;

	// A header larger than the struct is accepted; its additional bytes are skipped because the
	// heap offset is taken from header_size.
	if (header.header_size < sizeof(kpkg_header)) {
		fErrorOutput->PrintError(
			"Error: Invalid %s file: Invalid header size (%lu)\n", fFileType,
			(uint64)header.header_size);
		return STATUS_BAD_DATA;
	}

	if (fileSize >= 0 && (uint64)fileSize != header.total_size) {
		fErrorOutput->PrintError("Error: Invalid %s file: Total size in "
			"header (%lu) doesn't agree with total file size (%ld)\n",
			fFileType, header.total_size, fileSize);
		return STATUS_BAD_DATA;
	}

	// Header and compressed heap have to fit into the file together. With a total of 1000, a heap
	// of 950 and a header of 80, the 50 bytes left are too few. The first comparison keeps the
	// subtraction from wrapping.
	if (header.heap_size_compressed > header.total_size
		|| header.total_size - header.heap_size_compressed
			< header.header_size) {
		fErrorOutput->PrintError("Error: Invalid %s file: Heap size in header "
			"(%lu) doesn't agree with total file size (%lu) and heap offset "
			"(%lu)\n", fFileType, header.heap_size_compressed,
			header.total_size, (uint64)header.header_size);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


status_code
ReaderImplBase::_InitHeapReader(uint16 compression, off_t offset,
	uint64 compressedSize, uint64 uncompressedSize)
{
	DecompressionAlgorithmOwner* algorithm = NULL;
	switch (compression) {
		case B_KPKG_COMPRESSION_NONE:
			break;
		case B_KPKG_COMPRESSION_ZLIB:
			algorithm = DecompressionAlgorithmOwner::Create(
				new(std::nothrow) BZlibCompressionAlgorithm,
				new(std::nothrow) BZlibDecompressionParameters);
			break;
		case B_KPKG_COMPRESSION_ZSTD:
			algorithm = DecompressionAlgorithmOwner::Create(
				new(std::nothrow) BZstdCompressionAlgorithm,
				new(std::nothrow) BZstdDecompressionParameters);
			break;
		default:
			fErrorOutput->PrintError("Error: Invalid heap compression\n");
			return STATUS_BAD_DATA;
	}
	// the heap reader takes a reference of its own
	BReference<DecompressionAlgorithmOwner> algorithmReference(algorithm,
		true);
	// Any of the allocations above may have returned null. Without compression a null algorithm is
	// the normal case and is passed on to the heap reader.
	if (compression != B_KPKG_COMPRESSION_NONE
		&& (algorithm == NULL || algorithm->Algorithm() == NULL
			|| algorithm->Parameters() == NULL)) {
		return STATUS_NO_MEMORY;
	}

	// Stored in the member before Init() runs, so that the destructor frees it if Init() fails.
	// fHeapReader is set only once the reader is usable.
	fRawHeapReader = new(std::nothrow) PackageFileHeapReader(fErrorOutput,
		fFile, offset, compressedSize, uncompressedSize, algorithm);
	if (fRawHeapReader == NULL)
		return STATUS_NO_MEMORY;
	status_code status = fRawHeapReader->Init();
	if (status != STATUS_OK)
		return status;

	fHeapReader = fRawHeapReader;
	return STATUS_OK;
}


// Checks a section's sizes and records where it lies, ending at endOffset. No heap data is read
// until PrepareSection(), which relies on these checks for its allocation and for the bounds of
// the strings.
status_code
ReaderImplBase::InitSection(PackageFileSection& section, uint64 endOffset,
	uint64 length, uint64 maxSaneLength, uint64 stringsLength,
	uint64 stringsCount)
{
	if (length > endOffset) {
		fErrorOutput->PrintError("Error: %s file %s section size is %lu "
			"bytes. This is greater than the available space\n", fFileType,
			section.name, length);
		return STATUS_BAD_DATA;
	}
	// Such a length may be correct for the file, so it is reported as not supported instead of as
	// bad data.
	if (length > maxSaneLength) {
		fErrorOutput->PrintError("Error: %s file %s section size is %lu "
			"bytes. This is beyond the reader's sanity limit\n", fFileType,
			section.name, length);
		return STATUS_NOT_SUPPORTED;
	}
	// Every string takes at least two bytes and the table one more: a
	// count the subsection cannot hold is refused before the string table
	// is allocated by it.
	if ((stringsLength <= 1) != (stringsCount == 0) || stringsLength > length
		|| (stringsCount > 0 && stringsCount > (stringsLength - 1) / 2)) {
		// For example, 7 bytes of strings hold at most (7 - 1) / 2 = 3 strings. A length of 0 or 1
		// has to come with a count of 0, and a count of 0 with such a length.
		fErrorOutput->PrintError("Error: strings subsection description of "
			"%s file %s section is invalid (%lu strings, length: %lu, section "
			"length: %lu)\n", fFileType, section.name, stringsCount,
			stringsLength, length);
		return STATUS_BAD_DATA;
	}

	section.uncompressedLength = length;
	// Cannot wrap, as length was checked against endOffset above.
	section.offset = endOffset - length;
	section.currentOffset = 0;
	section.stringsLength = stringsLength;
	section.stringsCount = stringsCount;
	return STATUS_OK;
}


// Loads a whole section into memory, makes it the current one and parses its strings, which leaves
// currentOffset at the first attribute. InitSection() has to have succeeded for the section
// before.
status_code
ReaderImplBase::PrepareSection(PackageFileSection& section)
{
	// An empty section still asks for one byte, because malloc(0) may return null and would look
	// like a lack of memory.
	uint8* data = (uint8*)malloc(max_c(section.uncompressedLength, (uint32)1));
	if (data == NULL) {
		fErrorOutput->PrintError("Error: Out of memory!\n");
		return STATUS_NO_MEMORY;
	}
	// The old buffer is kept until the new one exists. Pointers into it, such as those from
	// _ReadString() and GetInlineData(), are invalid from here on.
	free(section.data);
	section.data = data;

	status_code status = fHeapReader->ReadData(section.offset, data,
		section.uncompressedLength);
	if (status != STATUS_OK)
		return status;

	section.currentOffset = 0;
	SetCurrentSection(&section);
	return _ParseStrings(section);
}


status_code
ReaderImplBase::_ParseStrings(PackageFileSection& section)
{
	// There may still be a lone terminating byte, which has to be skipped to reach the attributes.
	if (section.stringsCount == 0) {
		section.currentOffset += section.stringsLength;
		return STATUS_OK;
	}

	delete[] section.strings;
	section.strings = new(std::nothrow) const char*[section.stringsCount];
	if (section.strings == NULL) {
		fErrorOutput->PrintError("Error: Out of memory!\n");
		return STATUS_NO_MEMORY;
	}

	const char* position = (const char*)section.data + section.currentOffset;
	const char* end = position + section.stringsLength;
	uint64 index = 0;
	// The strings stand one after the other, each with its zero byte, and an empty string ends the
	// table. For 6 bytes holding "ab", "c" and the final zero, position goes from 0 to 3 to 5,
	// where the length is 0 and 5 + 1 matches the end with index at 2.
	while (true) {
		// Reached when the closing empty string is missing. A last string without its zero byte
		// moves position one past the end, hence the comparison with >= instead of ==.
		if (position >= end) {
			fErrorOutput->PrintError("Error: Malformed %s strings section\n",
				section.name);
			return STATUS_BAD_DATA;
		}

		size_t length = strnlen(position, end - position);
		if (length == 0) {
			if (position + 1 != end) {
				fErrorOutput->PrintError(
					"Error: %ld excess bytes in %s strings section\n",
					(long)(end - (position + 1)), section.name);
				return STATUS_BAD_DATA;
			}
			if (index != section.stringsCount) {
				fErrorOutput->PrintError("Error: Invalid %s strings section: "
					"Less strings (%lld) than specified in the header "
					"(%lld)\n", section.name, (long long)index,
					(long long)section.stringsCount);
				return STATUS_BAD_DATA;
			}
			section.currentOffset += section.stringsLength;
			return STATUS_OK;
		}

		// Tested before the store, because the array has room for exactly stringsCount pointers.
		if (index == section.stringsCount) {
			fErrorOutput->PrintError("Error: Invalid %s strings section: "
				"More strings (%lld) than specified in the header (%lld)\n",
				section.name, (long long)index + 1,
				(long long)section.stringsCount);
			return STATUS_BAD_DATA;
		}
		section.strings[index++] = position;
		position += length + 1;
	}
}


// Parses the current section from its currentOffset to its end. The root handler stays the
// caller's and is not deleted here, so it can serve for another section. The handler stack is
// empty again on return, with success or failure.
status_code
ReaderImplBase::ParseAttributeTree(AttributeHandlerContext* context,
	AttributeHandler* rootHandler)
{
	rootHandler->SetLevel(0);
	_PushAttributeHandler(rootHandler);

	status_code status = _ParseAttributes(context);
	// The root list may end before the section does; the bytes left over make the section invalid.
	if (status == STATUS_OK && fCurrentSection->currentOffset
			< fCurrentSection->uncompressedLength) {
		fErrorOutput->PrintError("Error: %llu excess byte(s) in %s section\n",
			(unsigned long long)(fCurrentSection->uncompressedLength
				- fCurrentSection->currentOffset), fCurrentSection->name);
		status = STATUS_BAD_DATA;
	}

	if (status != STATUS_OK) {
		// The context is told first, so that the handlers deleted below are given one that already
		// knows of the error. The loop ends when the stack is empty, which also removes the root
		// if it is still there.
		context->ErrorOccurred();
		while (AttributeHandler* handler = _PopAttributeHandler()) {
			if (handler != rootHandler)
				handler->Delete(context);
		}
	}
	return status;
}


// Walks the tree without recursion: the stack holds one handler for each open list, and the top
// one receives the attributes. For A with one child B, the file has A, B, 0, 0. A pushes a
// handler, B goes to it, the first 0 pops it and the second pops the root, which ends the parse.
status_code
ReaderImplBase::_ParseAttributes(AttributeHandlerContext* context)
{
	while (true) {
		uint8 id;
		BPackageAttributeValue value;
		bool hasChildren;
		uint64 tag;
		status_code status = _ReadAttribute(id, value, &hasChildren, &tag);
		if (status != STATUS_OK)
			return status;

		// A zero tag ends the innermost list. Its handler is notified before it is deleted, and
		// since it has left the stack, it must be deleted here even if NotifyDone() fails. Level 0
		// is the caller's root handler, which is left alone.
		if (tag == 0) {
			AttributeHandler* handler = _PopAttributeHandler();
			status = handler->NotifyDone(context);
			if (handler->Level() == 0)
				return status;
			handler->Delete(context);
			if (status != STATUS_OK)
				return status;
			continue;
		}

		AttributeHandler* parent = _CurrentAttributeHandler();
		AttributeHandler* childHandler = NULL;
		// Without children the handler gets null instead of a place for a child handler, which
		// tells it not to make one.
		status = parent->HandleAttribute(context, id, value,
			hasChildren ? &childHandler : NULL);
		if (status != STATUS_OK) {
			// The new handler is not on the stack yet, so the cleanup in ParseAttributeTree()
			// would not find it.
			if (childHandler != NULL)
				childHandler->Delete(context);
			return status;
		}
		if (!hasChildren)
			continue;

		// The parent has no interest in the children, but they still have to be read to find the
		// end of their list.
		if (childHandler == NULL) {
			childHandler = new(std::nothrow) IgnoreAttributeHandler;
			if (childHandler == NULL) {
				fErrorOutput->PrintError("Error: Out of memory!\n");
				return STATUS_NO_MEMORY;
			}
		}
		childHandler->SetLevel(parent->Level() + 1);
		_PushAttributeHandler(childHandler);
		// Checked after the push, so that the handler is deleted with the others on the stack.
		// Level 512 is still accepted, 513 is not.
		if (childHandler->Level() > kMaxAttributeTreeDepth) {
			fErrorOutput->PrintError("Error: Invalid %s section: attributes "
				"nested too deeply\n", fCurrentSection->name);
			return STATUS_BAD_DATA;
		}
	}
}


// Reads a tag and, unless it is zero, the value behind it. At the end of a list _id and _value are
// left unset, so callers have to look at the tag first.
status_code
ReaderImplBase::_ReadAttribute(uint8& _id, BPackageAttributeValue& _value,
	bool* _hasChildren, uint64* _tag)
{
	uint64 tag;
	status_code status = ReadUnsignedLEB128(tag);
	if (status != STATUS_OK)
		return status;

	if (tag != 0) {
		uint8 type = attribute_tag_type(tag);
		if (type >= B_KPKG_ATTRIBUTE_TYPE_ENUM_COUNT) {
			fErrorOutput->PrintError("Error: Invalid %s section: attribute "
				"type %d not supported!\n", fCurrentSection->name, type);
			return STATUS_BAD_DATA;
		}

		_id = attribute_tag_id(tag);
		if (_id < B_KPKG_ATTRIBUTE_ID_ENUM_COUNT) {
			if (type != kAttributeTypes[_id]) {
				fErrorOutput->PrintError("Error: Invalid %s section: "
					"unexpected type %d for attribute id %d (expected %d)!\n",
					fCurrentSection->name, type, _id, kAttributeTypes[_id]);
				return STATUS_BAD_DATA;
			}
		} else if (fMinorFormatVersion <= fCurrentMinorFormatVersion) {
			fErrorOutput->PrintError("Error: Invalid %s section: attribute id "
				"%d not supported!\n", fCurrentSection->name, _id);
			return STATUS_BAD_DATA;
		}

		// The value of an unknown attribute is read too, since the next tag starts only behind it.
		status = ReadAttributeValue(type, attribute_tag_encoding(tag),
			_value);
		if (status != STATUS_OK)
			return status;
	}

	if (_hasChildren != NULL)
		*_hasChildren = tag != 0 && attribute_tag_has_children(tag);
	if (_tag != NULL)
		*_tag = tag;
	return STATUS_OK;
}


status_code
ReaderImplBase::ReadAttributeValue(uint8 type, uint8 encoding,
	BPackageAttributeValue& _value)
{
	switch (type) {
		case B_KPKG_ATTRIBUTE_TYPE_INT:
		case B_KPKG_ATTRIBUTE_TYPE_UINT:
		{
			uint64 value;
			status_code status = _ReadInteger(encoding, type, value);
			if (status != STATUS_OK)
				return status;
			// zero-extended whatever the type
			if (type == B_KPKG_ATTRIBUTE_TYPE_INT)
				_value.SetTo((int64)value);
			else
				_value.SetTo(value);
			break;
		}

		case B_KPKG_ATTRIBUTE_TYPE_STRING:
		{
			if (encoding == B_KPKG_ATTRIBUTE_ENCODING_STRING_TABLE) {
				uint64 index;
				status_code status = ReadUnsignedLEB128(index);
				if (status != STATUS_OK)
					return status;
				// The index comes from the file and is checked before it is used on the strings
				// array, which _ParseStrings() filled with exactly stringsCount entries.
				if (index >= fCurrentSection->stringsCount) {
					fErrorOutput->PrintError("Error: Invalid %s section: "
						"string reference (%lld) out of bounds (%lld)\n",
						fCurrentSection->name, (long long)index,
						(long long)fCurrentSection->stringsCount);
					return STATUS_BAD_DATA;
				}
				_value.SetTo(fCurrentSection->strings[index]);
			} else if (encoding == B_KPKG_ATTRIBUTE_ENCODING_STRING_INLINE) {
				const char* string;
				status_code status = _ReadString(string);
				if (status != STATUS_OK)
					return status;
				_value.SetTo(string);
			} else {
				fErrorOutput->PrintError("Error: Invalid %s section: invalid "
					"string encoding (%u)\n", fCurrentSection->name, encoding);
				return STATUS_BAD_DATA;
			}
			break;
		}

		case B_KPKG_ATTRIBUTE_TYPE_RAW:
			return _ReadRawData(encoding, _value);

		default:
			fErrorOutput->PrintError("Error: Invalid %s section: invalid "
				"value type: %d\n", fCurrentSection->name, type);
			return STATUS_BAD_DATA;
	}
	// Reached by integers and strings only; raw data returns directly above.
	_value.encoding = encoding;
	return STATUS_OK;
}


// Encodings 0 to 3 are big-endian integers of 1, 2, 4 and 8 bytes.
status_code
ReaderImplBase::_ReadInteger(uint8 encoding, uint8 type, uint64& _value)
{
	// This limit also keeps the size computed below within the 8 bytes of the array.
	if (encoding > B_KPKG_ATTRIBUTE_ENCODING_INT_64_BIT) {
		fErrorOutput->PrintError("Error: Invalid %s section: invalid "
			"encoding %d for int value type %d\n", fCurrentSection->name,
			encoding, type);
		return STATUS_INVALID_ARGUMENT;
	}

	uint8 bytes[sizeof(uint64)];
	// Encoding 2 reads 1 << 2 = 4 bytes; 00 00 01 02 then gives 258.
	size_t size = (size_t)1 << encoding;
	status_code status = ReadSectionBuffer(bytes, size);
	if (status != STATUS_OK)
		return status;
	_value = 0;
	for (size_t i = 0; i < size; i++)
		_value = _value << 8 | bytes[i];
	return STATUS_OK;
}


status_code
ReaderImplBase::_ReadRawData(uint8 encoding, BPackageAttributeValue& _value)
{
	// The size comes first in both encodings, followed by a heap offset or by the bytes
	// themselves.
	uint64 size;
	status_code status = ReadUnsignedLEB128(size);
	if (status != STATUS_OK)
		return status;

	if (encoding == B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP) {
		uint64 offset;
		status = ReadUnsignedLEB128(offset);
		if (status != STATUS_OK)
			return status;
		// Offsets refer to the uncompressed heap. Testing the offset first keeps the subtraction
		// from wrapping: in a heap of 500 bytes, offset 450 allows a size of up to 50.
		uint64 heapSize = fRawHeapReader->UncompressedHeapSize();
		if (offset > heapSize || size > heapSize - offset) {
			fErrorOutput->PrintError("Error: Invalid %s section: invalid data "
				"reference\n", fCurrentSection->name);
			return STATUS_BAD_DATA;
		}
		_value.SetToData(size, offset);
		return STATUS_OK;
	}

	if (encoding == B_KPKG_ATTRIBUTE_ENCODING_RAW_INLINE) {
		// Refused here, as the inline form of BPackageData::SetData() would cut longer data
		// without an error.
		if (size > kMaxInlineDataSize) {
			fErrorOutput->PrintError("Error: Invalid %s section: inline data "
				"too long\n", fCurrentSection->name);
			return STATUS_BAD_DATA;
		}
		const void* data;
		status = GetInlineData(size, &data);
		if (status != STATUS_OK)
			return status;
		_value.SetToData((uint8)size, data);
		return STATUS_OK;
	}

	fErrorOutput->PrintError("Error: Invalid %s section: invalid raw encoding "
		"(%u)\n", fCurrentSection->name, encoding);
	return STATUS_BAD_DATA;
}


// Each byte gives seven bits, the lowest group first, and a set top bit means that another byte
// follows. The bytes 0xAC 0x02 give 44 + (2 << 7) = 300.
status_code
ReaderImplBase::ReadUnsignedLEB128(uint64& _value)
{
	uint64 result = 0;
	int shift = 0;
	while (true) {
		uint8 byte;
		status_code status = ReadSectionBuffer(&byte, 1);
		if (status != STATUS_OK)
			return status;

		// bits beyond the 64th would be lost
		uint64 bits = byte & 0x7f;
		// The tenth byte is shifted by 63 and has room for a single bit: a value of 2 there comes
		// back as 0 and is refused. Shifts of 64 or more are undefined in C++, so these bytes are
		// tested on their own and may only be zero padding.
		if (shift >= 64 ? bits != 0 : (bits << shift) >> shift != bits) {
			fErrorOutput->PrintError("Error: Invalid %s section: unsigned "
				"LEB128 value too large\n", fCurrentSection->name);
			return STATUS_BAD_DATA;
		}
		// The shift stops at 70, so a long run of padding bytes cannot make it overflow.
		if (shift < 64) {
			result |= bits << shift;
			shift += 7;
		}
		if ((byte & 0x80) == 0)
			break;
	}
	_value = result;
	return STATUS_OK;
}


bool
ReaderImplBase::_IsInCurrentSection(size_t size) const
{
	// Relies on currentOffset never passing uncompressedLength, or the subtraction would wrap.
	// Code that moves the offset has to check the size first.
	return size <= fCurrentSection->uncompressedLength
		- fCurrentSection->currentOffset;
}


status_code
ReaderImplBase::ReadSectionBuffer(void* buffer, size_t size)
{
	// On failure neither the buffer nor the parse position is touched.
	if (!_IsInCurrentSection(size)) {
		fErrorOutput->PrintError("_ReadSectionBuffer(%lu): read beyond %s "
			"end\n", size, fCurrentSection->name);
		return STATUS_BAD_DATA;
	}
	memcpy(buffer, fCurrentSection->data + fCurrentSection->currentOffset,
		size);
	fCurrentSection->currentOffset += size;
	return STATUS_OK;
}


// Inline bytes come from the section being parsed, so that the parse
// position of that section moves past them.
status_code
ReaderImplBase::GetInlineData(size_t size, const void** _data)
{
	// The caller gets a pointer into the section's buffer, not a copy. It is valid until the
	// section is prepared again or destroyed.
	if (!_IsInCurrentSection(size)) {
		if (fCurrentSection == &fPackageAttributesSection) {
			fErrorOutput->PrintError("_ReadSectionBuffer(%lu): read beyond "
				"%s end\n", size, fCurrentSection->name);
		} else {
			fErrorOutput->PrintError(
				"_GetTOCBuffer(%lu): read beyond TOC end\n", size);
		}
		return STATUS_BAD_DATA;
	}
	*_data = fCurrentSection->data + fCurrentSection->currentOffset;
	fCurrentSection->currentOffset += size;
	return STATUS_OK;
}


status_code
ReaderImplBase::_ReadString(const char*& _string)
{
	const char* start
		= (const char*)fCurrentSection->data + fCurrentSection->currentOffset;
	size_t left = fCurrentSection->uncompressedLength
		- fCurrentSection->currentOffset;
	size_t length = strnlen(start, left);
	// No zero byte was found in what is left of the section. This also covers a position at the
	// very end, where both values are 0.
	if (length == left) {
		fErrorOutput->PrintError("_ReadString(): string extends beyond %s "
			"end\n", fCurrentSection->name);
		return STATUS_BAD_DATA;
	}
	_string = start;
	// The zero byte is skipped as well, so that the next read starts behind it.
	fCurrentSection->currentOffset += length + 1;
	return STATUS_OK;
}


void
ReaderImplBase::_PushAttributeHandler(AttributeHandler* handler)
{
	// The head of the list is the top of the stack, the handler of the innermost open list.
	fAttributeHandlerStack.Add(handler);
}


AttributeHandler*
ReaderImplBase::_PopAttributeHandler()
{
	// The cleanup loop in ParseAttributeTree() depends on getting null from an empty stack.
	return fAttributeHandlerStack.RemoveHead();
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
