// The blocked entries of a package, from the package settings file:
//
//	Package kelvo {
//		EntryBlacklist {
//			add-ons/kernel/drivers/bin/somedriver
//		}
//	}

#include "package_settings_item.h"

#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <boot/vfs.h>
#include <support/StringHash.h>

namespace PackageFS {

// Reads the settings of one package and turns its blocked paths into a tree that can be walked one
// component at a time. Load finds the package's parameter, and Init passes each listed path to
// AddEntry, which files every component in one hash table under its parent and name. Init marks
// only the entry of a path's last component as blocked; the ones above it merely lead there. A
// lookup therefore starts with a null parent and passes each entry it finds as the parent for the
// next name.
static const char* const kSettingsPath = "settings/packages";


PackageSettingsItem::Entry::Entry(Entry* parent)
	:
	fParent(parent),
	fName(NULL),
	fIsBlocked(false),
	fHashNext(NULL)
{
}


PackageSettingsItem::Entry::~Entry()
{
	free(fName);
}


status_code
PackageSettingsItem::Entry::SetName(const char* name, size_t length)
{
	fName = strndup(name, length);
	return fName != NULL ? STATUS_OK : STATUS_NO_MEMORY;
}


// The parent's address is mixed in so that equal names in different directories spread out; the
// shift drops low address bits, which alignment tends to leave zero.
size_t
PackageSettingsItem::EntryHashDefinition::HashKey(const EntryKey& key) const
{
	return hash_hash_string_part(key.name, key.length)
		^ ((addr_t)key.parent >> 3);
}


size_t
PackageSettingsItem::EntryHashDefinition::Hash(Entry* entry) const
{
	EntryKey key = { entry->Parent(), entry->Name(), strlen(entry->Name()) };
	return HashKey(key);
}


bool
PackageSettingsItem::EntryHashDefinition::Compare(const EntryKey& key,
	Entry* entry) const
{
	// The key's name may point into a longer path, so its length decides where it ends. The NUL
	// check rejects mere prefixes: the key "add" of length 3 matches the start of "add-ons", but
	// byte 3 there is '-'.
	return entry->Parent() == key.parent
		&& strncmp(entry->Name(), key.name, key.length) == 0
		&& entry->Name()[key.length] == '\0';
}


PackageSettingsItem::PackageSettingsItem()
{
}


PackageSettingsItem::~PackageSettingsItem()
{
	// Clear(true) empties the table and hands back its entries chained by HashNext, so the next
	// link must be read before an entry is deleted.
	Entry* entry = fEntries.Clear(true);
	while (entry != NULL) {
		Entry* next = entry->HashNext();
		delete entry;
		entry = next;
	}
}


// The first top-level "Package" parameter whose first value is the name.
static const driver_parameter*
find_package_parameter(const driver_settings* settings, const char* name)
{
	for (int32 i = 0; i < settings->parameter_count; i++) {
		const driver_parameter& parameter = settings->parameters[i];
		if (strcmp(parameter.name, "Package") == 0
			&& parameter.value_count > 0
			&& strcmp(parameter.values[0], name) == 0) {
			return &parameter;
		}
	}
	return NULL;
}


PackageSettingsItem*
PackageSettingsItem::Load(::Directory* systemDirectory, const char* name)
{
	if (systemDirectory == NULL)
		return NULL;
	int fd = open_from(systemDirectory, kSettingsPath, O_RDONLY);
	if (fd < 0)
		return NULL;
	void* handle = load_driver_settings_file(fd);
	if (handle == NULL) {
		close(fd);
		return NULL;
	}

	PackageSettingsItem* item = NULL;
	const driver_parameter* parameter
		= find_package_parameter(get_driver_settings(handle), name);
	if (parameter != NULL) {
		item = new(std::nothrow) PackageSettingsItem;
		if (item != NULL && item->Init(*parameter) != STATUS_OK) {
			delete item;
			item = NULL;
		}
	}

	// The item stays valid without the handle, since SetName copied the names.
	unload_driver_settings(handle);
	close(fd);
	return item;
}


status_code
PackageSettingsItem::Init(const driver_parameter& parameter)
{
	status_code status = fEntries.Init(kInitialTableSize);
	if (status != STATUS_OK)
		return status;

	for (int32 i = 0; i < parameter.parameter_count; i++) {
		const driver_parameter& blocklist = parameter.parameters[i];
		if (strcmp(blocklist.name, "EntryBlacklist") != 0)
			continue;
		for (int32 j = 0; j < blocklist.parameter_count; j++) {
			Entry* entry;
			status = AddEntry(blocklist.parameters[j].name, entry);
			// Lack of memory gives up the whole item; a path that fails otherwise, such as one
			// without a component, is skipped and the rest still count.
			if (status == STATUS_NO_MEMORY)
				return status;
			if (status == STATUS_OK)
				entry->SetBlocked(true);
		}
	}
	return STATUS_OK;
}


status_code
PackageSettingsItem::AddEntry(const char* path, Entry*& _entry)
{
	Entry* parent = NULL;
	while (true) {
		while (*path == '/')
			path++;
		size_t length = 0;
		while (path[length] != '\0' && path[length] != '/')
			length++;
		if (parent == NULL && length == 0)
			return STATUS_INVALID_ARGUMENT;

		// Paths share their common components: after "a/b", adding "a/c" finds "a" and makes only
		// "c" below it.
		Entry* entry = FindEntry(parent, path, length);
		if (entry == NULL) {
			entry = new(std::nothrow) Entry(parent);
			if (entry == NULL)
				return STATUS_NO_MEMORY;
			status_code status = entry->SetName(path, length);
			if (status == STATUS_OK)
				status = fEntries.Insert(entry);
			if (status != STATUS_OK) {
				delete entry;
				return status;
			}
		}
		parent = entry;
		path += length;
		if (*path == '\0')
			break;
	}
	_entry = parent;
	return STATUS_OK;
}


PackageSettingsItem::Entry*
PackageSettingsItem::FindEntry(Entry* parent, const char* name) const
{
	return FindEntry(parent, name, strlen(name));
}


PackageSettingsItem::Entry*
PackageSettingsItem::FindEntry(Entry* parent, const char* name,
	size_t nameLength) const
{
	EntryKey key = { parent, name, nameLength };
	return fEntries.Lookup(key);
}

}	// namespace PackageFS
