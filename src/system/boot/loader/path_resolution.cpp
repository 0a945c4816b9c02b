// Paths to nodes: resolution component by component, and opening by path
// with creation of missing files.

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <boot/vfs.h>

static const size_t kPathBufferSize = 1024;


static bool
is_directory(Node* node)
{
	return (node->Type() & S_IFMT) == S_IFDIR;
}


// A leading slash makes the path absolute; only that one slash is skipped.
static void
apply_absolute_start(Directory*& directory, const char*& path)
{
	if (path[0] == '/') {
		directory = gRoot;
		path++;
	}
}


// Resolves a relative path in place: its slashes are overwritten. An empty
// path is the start directory itself, so "/" names the root.
static status_code
resolve_path(Directory* directory, char* path, Node** _node)
{
	if (directory == NULL)
		return STATUS_INVALID_ARGUMENT;

	directory->Acquire();
	if (path[0] == '\0') {
		*_node = directory;
		return STATUS_OK;
	}

	while (true) {
		char* rest = strchr(path + 1, '/');
		if (rest != NULL) {
			*rest++ = '\0';
			while (*rest == '/')
				rest++;
		}

		Node* node = directory->Lookup(path, true);
		directory->Release();
		if (node == NULL)
			return STATUS_NO_SUCH_ENTRY;

		if (rest == NULL || rest[0] == '\0') {
			*_node = node;
			return STATUS_OK;
		}
		if (!is_directory(node)) {
			node->Release();
			return STATUS_NOT_ALLOWED;
		}
		directory = (Directory*)node;
		path = rest;
	}
}


status_code
get_node_for_path(Directory* directory, const char* path, Node** node)
{
	if (path == NULL)
		return STATUS_INVALID_ARGUMENT;
	apply_absolute_start(directory, path);

	char* copy = strdup(path);
	if (copy == NULL)
		return STATUS_NO_MEMORY;
	status_code status = resolve_path(directory, copy, node);
	free(copy);
	return status;
}


status_code
get_stat(Directory* directory, const char* path, struct stat& stat)
{
	Node* node;
	status_code status = get_node_for_path(directory, path, &node);
	if (status != STATUS_OK)
		return status;
	node->Stat(stat);
	node->Release();
	return STATUS_OK;
}


// Creates the last component of path (held in buffer, which is overwritten)
// in the directory named by the part before it.
static status_code
create_file(Directory* directory, char* buffer, mode_t permissions,
	Node** _node)
{
	char* slash = strrchr(buffer, '/');
	if (slash != NULL && slash[1] == '\0')
		return STATUS_NO_SUCH_ENTRY;

	const char* name = buffer;
	if (slash != NULL) {
		*slash = '\0';
		name = slash + 1;
		Node* parent;
		status_code status = resolve_path(directory, buffer, &parent);
		if (status != STATUS_OK)
			return status;
		if (!is_directory(parent)) {
			parent->Release();
			return STATUS_NOT_A_DIRECTORY;
		}
		directory = (Directory*)parent;
	} else
		directory->Acquire();

	status_code status = directory->CreateFile(name, permissions, _node);
	directory->Release();
	return status;
}


static int
open_path(Directory* directory, const char* path, char* buffer, int mode,
	mode_t permissions)
{
	if (strlcpy(buffer, path, kPathBufferSize) >= kPathBufferSize)
		return STATUS_NAME_TOO_LONG;

	Node* node;
	status_code status = resolve_path(directory, buffer, &node);
	if (status == STATUS_OK && (mode & O_EXCL) != 0) {
		node->Release();
		return STATUS_ALREADY_EXISTS;
	}
	if (status == STATUS_NO_SUCH_ENTRY && (mode & O_CREAT) != 0) {
		strlcpy(buffer, path, kPathBufferSize);
		status = create_file(directory, buffer, permissions, &node);
	}
	if (status != STATUS_OK)
		return status;

	int fd = open_node(node, mode);
	node->Release();
	return fd;
}


int
open_from(Directory* directory, const char* path, int mode,
	mode_t permissions)
{
	if (path == NULL)
		return STATUS_INVALID_ARGUMENT;
	apply_absolute_start(directory, path);

	char* buffer = (char*)malloc(kPathBufferSize);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	int result = open_path(directory, path, buffer, mode, permissions);
	free(buffer);
	return result;
}
