#ifndef KELVO_PACKAGEFS_PACKAGE_SETTINGS_ITEM_H
#define KELVO_PACKAGEFS_PACKAGE_SETTINGS_ITEM_H

// The entries of one package that the package settings file blocks: a tree
// of path components, kept in a hash table keyed by (parent, name).

#include <boot/driver_settings.h>
#include <util/OpenHashTable.h>

class Directory;

namespace PackageFS {

class PackageSettingsItem {
public:
	class Entry {
	public:
		Entry(Entry* parent);
		~Entry();

		status_code SetName(const char* name, size_t length);

		Entry* Parent() const { return fParent; }
		const char* Name() const { return fName; }
		bool IsBlocked() const { return fIsBlocked; }
		void SetBlocked(bool blocked) { fIsBlocked = blocked; }

		Entry*& HashNext() { return fHashNext; }

	private:
		Entry* fParent;
		char* fName;
		bool fIsBlocked;
		Entry* fHashNext;
	};

	PackageSettingsItem();
	~PackageSettingsItem();

	// The item of the package name from "settings/packages" below the
	// directory (which may be null): null when there is no such file, it
	// does not parse, it has no "Package" parameter for the name, or memory
	// ran out.
	static PackageSettingsItem* Load(::Directory* systemDirectory,
		const char* name);

	// Blocks every path listed in the parameter's "EntryBlacklist"
	// sub-parameters; STATUS_NO_MEMORY when memory runs out.
	status_code Init(const driver_parameter& parameter);

	// Finds or makes the entries of the path's components; slashes in front
	// of a component are skipped, so a trailing one makes an empty last
	// component. A path without a component gives STATUS_INVALID_ARGUMENT.
	status_code AddEntry(const char* path, Entry*& entry);

	Entry* FindEntry(Entry* parent, const char* name) const;
	Entry* FindEntry(Entry* parent, const char* name,
		size_t nameLength) const;

private:
	struct EntryKey {
		Entry* parent;
		const char* name;
		size_t length;
	};

	struct EntryHashDefinition {
		typedef EntryKey KeyType;
		typedef Entry ValueType;

		size_t HashKey(const EntryKey& key) const;
		size_t Hash(Entry* entry) const;
		bool Compare(const EntryKey& key, Entry* entry) const;
		Entry*& GetLink(Entry* entry) const { return entry->HashNext(); }
	};

	typedef BOpenHashTable<EntryHashDefinition> EntryTable;

	static const size_t kInitialTableSize = 8;

	EntryTable fEntries;
};

}	// namespace PackageFS

#endif
