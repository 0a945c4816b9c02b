// Directory streams: listing a directory through an open cookie.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <string.h>
#include <sys/stat.h>

#include <boot/vfs.h>

// The stream holds a reference on its directory and an open cookie of it.
struct __DIR {
	Directory* directory;
	void* cookie;
	// readdir returns a pointer to this, so the next call on the same stream overwrites the
	// previous result.
	struct dirent entry;
};


static bool
is_dot_or_dot_dot(const char* name)
{
	return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}


DIR*
open_directory(Directory* base, const char* path)
{
	DIR* dir = new(std::nothrow) DIR;
	if (dir == NULL) {
		errno = STATUS_NO_MEMORY;
		return NULL;
	}

	Node* node;
	status_code status = get_node_for_path(base, path, &node);
	// The cast to Directory below is valid only for a node of this type; any other gives back the
	// reference from the lookup.
	if (status == STATUS_OK && (node->Type() & S_IFMT) != S_IFDIR) {
		node->Release();
		status = STATUS_NOT_A_DIRECTORY;
	}
	if (status == STATUS_OK) {
		dir->directory = (Directory*)node;
		dir->cookie = NULL;
		status = dir->directory->Open(&dir->cookie, O_RDONLY);
		// There is no open cookie to close here, only the lookup's reference to give back.
		if (status < STATUS_OK)
			node->Release();
	}
	if (status < STATUS_OK) {
		errno = status;
		delete dir;
		return NULL;
	}
	return dir;
}


Directory*
directory_from(DIR* dir)
{
	// Borrowed from the stream, so it must not be used after closedir unless the caller takes a
	// reference.
	return dir != NULL ? dir->directory : NULL;
}


extern "C" DIR*
opendir(const char* path)
{
	return open_directory(gRoot, path);
}


// Entries the directory lists but cannot look up are skipped.
extern "C" struct dirent*
readdir(DIR* dir)
{
	if (dir == NULL) {
		errno = STATUS_INVALID_ARGUMENT;
		return NULL;
	}

	Directory* directory = dir->directory;
	struct dirent& entry = dir->entry;
	while (true) {
		status_code status = directory->GetNextEntry(dir->cookie,
			entry.d_name, sizeof(entry.d_name));
		if (status < STATUS_OK) {
			errno = status;
			return NULL;
		}
		// Ensures termination even for a name that fills the whole buffer.
		entry.d_name[sizeof(entry.d_name) - 1] = '\0';
		entry.d_dev = 0;
		entry.d_pdev = 0;
		entry.d_pino = directory->Inode();

		// Both are answered without a lookup, so neither can be skipped, and both carry this
		// directory's own inode.
		if (is_dot_or_dot_dot(entry.d_name)) {
			entry.d_ino = directory->Inode();
			return &entry;
		}
		Node* node = directory->Lookup(entry.d_name, false);
		if (node == NULL)
			continue;
		entry.d_ino = node->Inode();
		// Only the inode number was needed; keeping the reference would leak one for each entry
		// listed.
		node->Release();
		return &entry;
	}
}


extern "C" void
rewinddir(DIR* dir)
{
	if (dir == NULL) {
		errno = STATUS_INVALID_ARGUMENT;
		return;
	}
	status_code status = dir->directory->Rewind(dir->cookie);
	if (status < STATUS_OK)
		errno = status;
}


extern "C" int
closedir(DIR* dir)
{
	if (dir == NULL)
		return 0;
	// The cookie is closed while the stream's reference still keeps the directory alive; after the
	// release it might be gone.
	dir->directory->Close(dir->cookie);
	dir->directory->Release();
	delete dir;
	return 0;
}
