// A directory of a tar volume: its entries in the order the archive made
// them, searched linearly.

#include "tarfs.h"

#include <new>
#include <string.h>

#include <boot/entry_name.h>

namespace TarFS {

// Keeps the entries of one directory in a linked list and grows the tree below it from archive
// paths. AddFile splits off the last component, lets AddDirectory walk or create the parents
// through _Subdirectory, and links the new entry into the directory reached. A listing keeps its
// position in a cookie, which Open ties to the list and rewinds, and which _NextEntry advances for
// GetNextEntry and GetNextNode. Names are cut in place and not copied, so the header memory must
// outlive its use through the entries.
struct Directory::Cookie {
	EntryList* list;
	Entry* current;
	Entry* next;
};


// Cuts the path after its first component; the rest, if there is one,
// begins after the slashes that follow.
static char*
cut_first_component(char* path)
{
	char* slash = strchr(path, '/');
	if (slash == NULL)
		return NULL;
	// A run of slashes counts as one, and a trailing one adds no component: "a//b/" is cut to "a"
	// with "b/" returned, and cutting "b/" returns NULL.
	while (*slash == '/')
		*slash++ = '\0';
	return *slash != '\0' ? slash : NULL;
}


Directory::Directory(const char* name, Directory* parent)
	:
	Entry(name),
	fParent(parent)
{
}


Directory::~Directory()
{
	DeleteEntries();
}


status_code
Directory::Open(void** _cookie, int mode)
{
	Cookie* cookie = new(std::nothrow) Cookie;
	if (cookie != NULL)
		cookie->list = &fEntries;
	status_code status = _OpenWithCookie(_cookie, mode, cookie);
	if (status != STATUS_OK)
		return status;
	// Rewind dereferences the cookie, so it must come after the status check.
	return Rewind(cookie);
}


status_code
Directory::Close(void* cookie)
{
	return _CloseWithCookie((Cookie*)cookie);
}


status_code
Directory::GetName(char* nameBuffer, size_t bufferSize) const
{
	return CopyName(nameBuffer, bufferSize);
}


ino_t
Directory::Inode() const
{
	return fID;
}


::Node*
Directory::LookupDontTraverse(const char* name)
{
	Entry* entry = LookupEntry(name);
	if (entry == NULL)
		return NULL;
	::Node* node = entry->ToNode();
	node->Acquire();
	return node;
}


status_code
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	Entry* entry = _NextEntry(cookie);
	if (entry == NULL)
		return STATUS_NO_SUCH_ENTRY;
	// The cookie has moved on by now, so an entry whose name did not fit is not offered again by
	// the next call.
	return entry->ToNode()->GetName(nameBuffer, bufferSize);
}


status_code
Directory::GetNextNode(void* cookie, ::Node** node)
{
	Entry* entry = _NextEntry(cookie);
	if (entry == NULL)
		return STATUS_NO_SUCH_ENTRY;
	*node = entry->ToNode();
	return STATUS_OK;
}


status_code
Directory::Rewind(void* _cookie)
{
	Cookie* cookie = (Cookie*)_cookie;
	cookie->current = NULL;
	cookie->next = cookie->list->Head();
	return STATUS_OK;
}


bool
Directory::IsEmpty()
{
	return fEntries.IsEmpty();
}


Entry*
Directory::LookupEntry(const char* name)
{
	// Paths of the archive are resolved here too: "./a/../b" puts b beside a.
	if (strcmp(name, ".") == 0)
		return this;
	if (strcmp(name, "..") == 0)
		return fParent;

	for (Entry* entry = fEntries.Head(); entry != NULL;
			entry = fEntries.GetNext(entry)) {
		if (strcmp(entry->Name(), name) == 0)
			return entry;
	}
	return NULL;
}


::Node*
Directory::ToNode()
{
	return this;
}


Directory*
Directory::ToTarDirectory()
{
	return this;
}


status_code
Directory::AddDirectory(char* path, Directory** _directory)
{
	Directory* directory = this;
	while (path != NULL) {
		char* rest = cut_first_component(path);
		// A leading slash leaves an empty first component: "/a" is cut to "" and "a", and the walk
		// starts in this directory either way.
		if (path[0] != '\0') {
			status_code status = directory->_Subdirectory(path, &directory);
			if (status != STATUS_OK)
				return status;
		}
		path = rest;
	}

	if (_directory != NULL)
		*_directory = directory;
	return STATUS_OK;
}


status_code
Directory::AddFile(tar_header* header, off_t size)
{
	bool isLink = header->type == kTarSymbolicLink;
	if (!isLink && header->type != kTarRegularFile
		&& header->type != kTarOldRegularFile) {
		return STATUS_INVALID_ARGUMENT;
	}

	char* path = tar_header_terminate_name(header);
	char* name = path;
	char* slash = strrchr(path, '/');
	if (slash != NULL)
		name = slash + 1;
	// Checked before AddDirectory runs, so a member refused here leaves no new parent directories
	// behind.
	if (!is_valid_entry_name(name)
		|| (isLink && tar_header_terminate_linkname(header)[0] == '\0')) {
		return STATUS_BAD_DATA;
	}

	Directory* directory = this;
	if (slash != NULL) {
		*slash = '\0';
		// "usr/lib/x" arrives here as "usr/lib" with the name "x"; for "/x" the path is empty and
		// the directory stays this one.
		status_code status = AddDirectory(path, &directory);
		if (status != STATUS_OK)
			return status;
	}

	// A later member replaces an earlier file or link of its path, as
	// extracting the archive does (and as appending newer copies relies
	// on); a directory is never replaced by a file, so that nothing below
	// it is lost.
	Entry* earlier = directory->LookupEntry(name);
	if (earlier != NULL && earlier->ToTarDirectory() != NULL)
		return STATUS_IS_A_DIRECTORY;

	Entry* entry;
	if (isLink)
		entry = new(std::nothrow) Symlink(header, name);
	else
		entry = new(std::nothrow) File(header, name, size);
	if (entry == NULL)
		return STATUS_NO_MEMORY;

	// Inserting before the removal gives the new entry the place of the earlier one in the
	// listing. The earlier one is still there if the allocation above fails.
	directory->fEntries.InsertBefore(earlier, entry);
	if (earlier != NULL) {
		directory->fEntries.Remove(earlier);
		delete earlier;
	}
	return STATUS_OK;
}


void
Directory::DeleteEntries()
{
	// Deleting a subdirectory runs its destructor, which empties it in turn. The list ends up
	// empty, so the destructor can repeat this after a failed mount.
	while (Entry* entry = fEntries.RemoveHead())
		delete entry;
}


Entry*
Directory::_NextEntry(void* _cookie)
{
	Cookie* cookie = (Cookie*)_cookie;
	// At the end next stays NULL, so further calls keep returning NULL until a rewind.
	cookie->current = cookie->next;
	if (cookie->current != NULL)
		cookie->next = cookie->list->GetNext(cookie->current);
	return cookie->current;
}


status_code
Directory::_Subdirectory(const char* name, Directory** _directory)
{
	Entry* entry = LookupEntry(name);
	if (entry != NULL) {
		*_directory = entry->ToTarDirectory();
		return *_directory != NULL ? STATUS_OK : STATUS_ERROR;
	}
	// the parent of the root, which the volume cannot hold
	if (strcmp(name, "..") == 0)
		return STATUS_BAD_DATA;

	Directory* directory = new(std::nothrow) Directory(name, this);
	if (directory == NULL)
		return STATUS_NO_MEMORY;
	fEntries.Insert(directory);
	*_directory = directory;
	return STATUS_OK;
}

}	// namespace TarFS
