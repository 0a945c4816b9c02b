// The TOC's entries: each "dir:entry" list becomes a BPackageEntry that is
// announced to the content handler before its first nested entry or
// extended attribute, and finished when its list ends.

#include "EntryAttributeHandlers.h"

#include <new>

#include <boot/entry_name.h>

namespace BPackageKit {
namespace BKPKG {
namespace BPrivate {

namespace {

// Heap data is recorded as a size and an offset, inline data as a pointer to its bytes. The inline
// size is narrowed to uint8, which can express at most 255 bytes.
void
set_data(BPackageData& data, const BPackageAttributeValue& value)
{
	if (value.encoding == B_KPKG_ATTRIBUTE_ENCODING_RAW_HEAP)
		data.SetData(value.data.size, value.data.offset);
	else
		data.SetData((uint8)value.data.size, value.data.raw);
}


// An extended attribute with children: reported when they are done.
class EntryAttributeAttributeHandler : public AttributeHandler {
public:
	// The entry is a member of the handler that created this one, so that handler must still exist
	// when NotifyDone() reports the attribute.
	EntryAttributeAttributeHandler(BPackageEntry* entry, const char* name)
		:
		fEntry(entry),
		fAttribute(name)
	{
	}

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler)
	{
		// Children with other ids are skipped without an error.
		if (id == B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE_TYPE)
			fAttribute.SetType(value.unsignedInt);
		else if (id == B_KPKG_ATTRIBUTE_ID_DATA)
			set_data(fAttribute.Data(), value);
		return STATUS_OK;
	}

	virtual status_code NotifyDone(AttributeHandlerContext* context)
	{
		return context->packageContentHandler->HandleEntryAttribute(fEntry,
			&fAttribute);
	}

private:
	BPackageEntry* fEntry;
	BPackageEntryAttribute fAttribute;
};


class EntryAttributeHandler : public AttributeHandler {
public:
	// Checks the name before anything is allocated, so an entry with a bad name is not announced.
	// A NULL parent makes a top-level entry. On STATUS_NO_MEMORY *_handler is NULL.
	static status_code Create(AttributeHandlerContext* context,
		BPackageEntry* parent, const char* name, AttributeHandler** _handler)
	{
		if (!is_valid_entry_name(name)) {
			context->errorOutput->PrintError(
				"Error: Invalid package: Invalid entry name: \"%s\"\n", name);
			return STATUS_BAD_DATA;
		}
		*_handler = new(std::nothrow) EntryAttributeHandler(parent, name);
		return *_handler != NULL ? STATUS_OK : STATUS_NO_MEMORY;
	}

	virtual status_code HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const BPackageAttributeValue& value,
		AttributeHandler** _handler);

	virtual status_code NotifyDone(AttributeHandlerContext* context)
	{
		// An entry without nested entries or extended attributes has not been announced yet. It is
		// announced here, with all its attributes set.
		status_code status = _Notify(context);
		// Set before the call, so that Delete() does not finish the entry a second time even when
		// HandleEntryDone() fails.
		fDone = true;
		status_code doneStatus
			= context->packageContentHandler->HandleEntryDone(&fEntry);
		// HandleEntryDone() is called even if the announcement failed, and the earlier error is
		// the one returned.
		return status != STATUS_OK ? status : doneStatus;
	}

	// An entry left open by a failed parse is still finished.
	virtual status_code Delete(AttributeHandlerContext* context)
	{
		// An entry that was not announced has nothing to finish. The status is dropped, as the
		// parse has already failed.
		if (fNotified && !fDone)
			context->packageContentHandler->HandleEntryDone(&fEntry);
		delete this;
		return STATUS_OK;
	}

private:
	EntryAttributeHandler(BPackageEntry* parent, const char* name)
		:
		fEntry(parent, name),
		fNotified(false),
		fDone(false)
	{
	}

	status_code _Notify(AttributeHandlerContext* context)
	{
		if (fNotified)
			return STATUS_OK;
		// Set before the call, so the entry is announced at most once, and one whose HandleEntry()
		// failed still gets its HandleEntryDone().
		fNotified = true;
		return context->packageContentHandler->HandleEntry(&fEntry);
	}

	status_code _SetType(AttributeHandlerContext* context, uint64 type);

	BPackageEntry fEntry;
	bool fNotified;
	bool fDone;
};


status_code
EntryAttributeHandler::HandleAttribute(AttributeHandlerContext* context,
	uint8 id, const BPackageAttributeValue& value, AttributeHandler** _handler)
{
	switch (id) {
		case B_KPKG_ATTRIBUTE_ID_DIRECTORY_ENTRY:
		{
			// The parent has to be announced before its child. Attributes of the parent that
			// follow its first nested entry therefore change fEntry only after HandleEntry() has
			// seen it. A nested entry without children is skipped, but still triggers the
			// announcement.
			status_code status = _Notify(context);
			if (status != STATUS_OK || _handler == NULL)
				return status;
			return Create(context, &fEntry, value.string, _handler);
		}

		case B_KPKG_ATTRIBUTE_ID_FILE_TYPE:
			return _SetType(context, value.unsignedInt);

		case B_KPKG_ATTRIBUTE_ID_FILE_PERMISSIONS:
			fEntry.SetPermissions(value.unsignedInt);
			break;

		case B_KPKG_ATTRIBUTE_ID_FILE_ATIME:
			fEntry.SetAccessTime(value.unsignedInt);
			break;
		case B_KPKG_ATTRIBUTE_ID_FILE_MTIME:
			fEntry.SetModifiedTime(value.unsignedInt);
			break;
		case B_KPKG_ATTRIBUTE_ID_FILE_CRTIME:
			fEntry.SetCreationTime(value.unsignedInt);
			break;
		case B_KPKG_ATTRIBUTE_ID_FILE_ATIME_NANOS:
			fEntry.SetAccessTimeNanos(value.unsignedInt);
			break;
		case B_KPKG_ATTRIBUTE_ID_FILE_MTIME_NANOS:
			fEntry.SetModifiedTimeNanos(value.unsignedInt);
			break;
		case B_KPKG_ATTRIBUTE_ID_FILE_CRTIME_NANOS:
			fEntry.SetCreationTimeNanos(value.unsignedInt);
			break;

		case B_KPKG_ATTRIBUTE_ID_DATA:
			set_data(fEntry.Data(), value);
			break;

		case B_KPKG_ATTRIBUTE_ID_SYMLINK_PATH:
			fEntry.SetSymlinkPath(value.string);
			break;

		case B_KPKG_ATTRIBUTE_ID_FILE_ATTRIBUTE:
		{
			// The content handler receives this attribute together with its entry, so the entry
			// must be known to it first.
			status_code status = _Notify(context);
			if (status != STATUS_OK)
				return status;
			if (_handler != NULL) {
				return new_child_handler<EntryAttributeAttributeHandler>(
					_handler, &fEntry, value.string);
			}
			// Without children there is neither type nor data to wait for. The attribute is
			// reported at once from the stack, so its address is valid only during the call.
			BPackageEntryAttribute attribute(value.string);
			return context->packageContentHandler->HandleEntryAttribute(
				&fEntry, &attribute);
		}

		default:
			// owner, group, attribute types out of place and the unknown
			break;
	}
	return STATUS_OK;
}


status_code
EntryAttributeHandler::_SetType(AttributeHandlerContext* context, uint64 type)
{
	static const uint32 kModes[] = {
		0x81a4,		// regular file, 0644
		0x41ed,		// directory, 0755
		0xa1ff,		// symbolic link, 0777
	};
	// The type indexes kModes: 1 gives 0x41ed, and 3 or more is refused. The comparison uses all
	// 64 bits, before the value serves as an index.
	if (type >= sizeof(kModes) / sizeof(kModes[0])) {
		context->errorOutput->PrintError(
			"Error: Invalid file type for package entry (%llu)\n",
			(unsigned long long)type);
		return STATUS_BAD_DATA;
	}
	fEntry.SetType(kModes[type]);
	return STATUS_OK;
}

}	// namespace


status_code
RootAttributeHandler::HandleAttribute(AttributeHandlerContext* context,
	uint8 id, const BPackageAttributeValue& value, AttributeHandler** _handler)
{
	if (id != B_KPKG_ATTRIBUTE_ID_DIRECTORY_ENTRY)
		return PackageAttributeHandler::HandleAttribute(context, id, value,
			_handler);

	// an entry without children is ignored
	if (_handler == NULL)
		return STATUS_OK;
	// Top-level entries have no parent. Deeper ones are created by the handler of the entry that
	// contains them.
	return EntryAttributeHandler::Create(context, NULL, value.string,
		_handler);
}

}	// namespace BPrivate
}	// namespace BKPKG
}	// namespace BPackageKit
