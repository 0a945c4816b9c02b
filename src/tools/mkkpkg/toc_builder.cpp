// Building the table of contents.

#include "toc_builder.h"

#include "file_data.h"
#include "package_format.h"

namespace {

// The mode the reader assumes for each type before "file:permissions".
struct TypeInfo {
	// Turns the source tree into nested attributes: build_list makes an attribute for each child,
	// and build_entry fills it and returns to build_list for a directory. File data is written to
	// the heap during the same walk, so a failure midway can leave earlier files' data there.
	// toc_check is a separate walk that needs no heap; toc_build does not repeat its tests, so the
	// check has to come first.
	kpkg::FileType fType;
	uint32_t fDefaultPermissions;
};


TypeInfo
type_info(SourceEntry::Kind kind)
{
	switch (kind) {
		case SourceEntry::kDirectory:
			return {kpkg::kFileTypeDirectory, 0755};
		case SourceEntry::kSymlink:
			return {kpkg::kFileTypeSymlink, 0777};
		default:
			return {kpkg::kFileTypeRegular, 0644};
	}
}


bool
name_is_reachable(const std::string& name)
{
	// The explicit length 2 keeps the NUL in the search set; built from the plain literal, the
	// string would end after the slash.
	return !name.empty() && name != "." && name != ".."
		&& name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}


bool build_list(const SourceEntry& directory, HeapWriter& heap,
	AttributeList& list, Error& error);


bool
build_entry(const SourceEntry& source, HeapWriter& heap, Attribute& entry,
	Error& error)
{
	TypeInfo info = type_info(source.fKind);
	entry = Attribute::String(kpkg::kDirectoryEntry, source.fName);
	// always present, so that every entry has children: the reader ignores
	// a "dir:entry" without them
	entry.Add(Attribute::Unsigned(kpkg::kFileType, info.fType));
	// A regular file with mode 0644 gets no attribute here, while one with 0600 does.
	if (source.fPermissions != info.fDefaultPermissions) {
		entry.Add(Attribute::Unsigned(kpkg::kFilePermissions,
			source.fPermissions));
	}
	// A negative time would wrap to a huge unsigned value; toc_check refuses those.
	entry.Add(Attribute::Unsigned(kpkg::kFileMtime,
		uint64_t(source.fModifiedSeconds)));
	if (source.fModifiedNanoseconds != 0) {
		entry.Add(Attribute::Unsigned(kpkg::kFileMtimeNanos,
			uint64_t(source.fModifiedNanoseconds)));
	}

	switch (source.fKind) {
		case SourceEntry::kFile: {
			Attribute data;
			bool hasData;
			if (!file_data_write(source.fPath, heap, data, hasData, error))
				return false;
			if (hasData)
				entry.Add(data);
			return true;
		}
		case SourceEntry::kSymlink:
			entry.Add(Attribute::String(kpkg::kSymlinkPath,
				source.fLinkTarget));
			return true;
		case SourceEntry::kDirectory:
			// The children are appended to the same list as the directory's own type and time
			// attributes.
			return build_list(source, heap, entry.fChildren, error);
	}
	return true;
}


bool
build_list(const SourceEntry& directory, HeapWriter& heap,
	AttributeList& list, Error& error)
{
	for (const SourceEntry& child : directory.fChildren) {
		Attribute entry;
		if (!build_entry(child, heap, entry, error))
			return false;
		list.push_back(std::move(entry));
	}
	return true;
}

}	// namespace


bool
toc_check(const SourceEntry& root, Error& error)
{
	// Only children are tested, so the root's empty name is not refused.
	for (const SourceEntry& child : root.fChildren) {
		if (!name_is_reachable(child.fName)) {
			return error.Set(child.fPath, "the name \"" + child.fName
				+ "\" cannot be reached as a path");
		}
		if (child.fModifiedSeconds < 0)
			return error.Set(child.fPath, "modified before 1970");
		if (!toc_check(child, error))
			return false;
	}
	return true;
}


bool
toc_build(const SourceEntry& root, HeapWriter& heap, AttributeList& toc,
	Error& error)
{
	// build_list only appends, so earlier contents have to go first.
	toc.clear();
	return build_list(root, heap, toc, error);
}
