// loader-host package: mounts a package file with the loader's package file
// system (as the boot volume mounts the system package, without a settings
// file) and lists or reads its tree with the ls and cat of the volumes.
// The loader heap's statistics go to the debug log before and after the
// mount, so that --log shows what mounting took.

#include "package_command.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/heap.h>
#include <boot/packagefs.h>
#include <boot/vfs.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "volume_commands.h"

namespace {

const char kCommand[] = "package";
const char kUsage[] = "package takes PATH or --file HOSTFILE, then ls "
	"[--json] [-R] [INNER], cat INNER or cat-all [INNER]";
const size_t kPathSize = 1024;
// as deep as the package reader lets a tree go
const int32 kMaxDepth = 512;


// The package file as a loader descriptor: a host file, or a path on the
// mounted volumes.
int
open_package(const char* path, bool hostFile)
{
	if (!hostFile) {
		const char* detail;
		int fd = volume_command_open(path, O_RDONLY, &detail);
		if (fd < 0)
			host_report_failure(kCommand, path, errno, detail);
		return fd;
	}

	HostFileNode* node;
	status_code status = host_file_open(path, false, &node);
	if (status != STATUS_OK) {
		host_report_failure(kCommand, path, status);
		return -1;
	}
	int fd = open_node(node, O_RDONLY);
	node->Release();
	if (fd < 0)
		host_report_failure(kCommand, path, fd);
	return fd;
}


Directory*
mount_package(const char* path, bool hostFile)
{
	int fd = open_package(path, hostFile);
	if (fd < 0)
		return NULL;
	heap_print_statistics();
	Directory* root = NULL;
	status_code status = packagefs_mount_file(fd, NULL, root);
	heap_print_statistics();
	close(fd);
	if (status != STATUS_OK) {
		host_report_failure(kCommand, path, status);
		return NULL;
	}
	return root;
}


// Every regular file at or below the node, in listing order; a file that
// cannot be read is reported and skipped, a failed output ends the walk.
int
cat_tree(Node* node, const char* path, int32 depth)
{
	if (S_ISREG(node->Type())) {
		int fd = open_node(node, O_RDONLY);
		if (fd < 0) {
			host_report_failure("cat-all", path, fd);
			return HOST_EXIT_FAILURE;
		}
		return cat_descriptor(fd, path);
	}
	if (!S_ISDIR(node->Type()))
		return HOST_EXIT_SUCCESS;
	if (depth >= kMaxDepth) {
		host_report_failure("cat-all", path, STATUS_NAME_TOO_LONG);
		return HOST_EXIT_FAILURE;
	}

	Directory* directory = static_cast<Directory*>(node);
	void* cookie;
	status_code status = directory->Open(&cookie, O_RDONLY);
	if (status != STATUS_OK) {
		host_report_failure("cat-all", path, status);
		return HOST_EXIT_FAILURE;
	}
	int exitStatus = HOST_EXIT_SUCCESS;
	Node* child;
	while (host_output_status() == STATUS_OK
		&& directory->GetNextNode(cookie, &child) == STATUS_OK) {
		char name[256];
		char childPath[kPathSize];
		child->GetName(name, sizeof(name));
		snprintf(childPath, sizeof(childPath), "%s%s%s", path,
			path[0] != '\0' ? "/" : "", name);
		if (cat_tree(child, childPath, depth + 1) != HOST_EXIT_SUCCESS)
			exitStatus = HOST_EXIT_FAILURE;
	}
	directory->Close(cookie);
	return exitStatus;
}


// What to do in the package, from the arguments after PATH.
struct Action {
	enum { kList, kCat, kCatAll } kind;
	bool json;
	bool recursive;
	const char* inner;

	bool Parse(int argc, char** argv)
	{
		json = false;
		recursive = false;
		inner = "";
		if (strcmp(argv[0], "ls") == 0) {
			kind = kList;
			if (!volume_command_parse_ls_arguments(argc, argv, &json,
					&recursive, &inner)) {
				return false;
			}
			if (inner == NULL)
				inner = "";
			return true;
		}
		if (strcmp(argv[0], "cat") == 0) {
			kind = kCat;
			if (argc != 2)
				return false;
		} else if (strcmp(argv[0], "cat-all") == 0) {
			kind = kCatAll;
			if (argc > 2)
				return false;
		} else
			return false;
		if (argc == 2)
			inner = argv[1];
		return true;
	}
};


int
run_action(Directory* root, const Action& action)
{
	if (action.kind == Action::kCat) {
		int fd = open_from(root, action.inner, O_RDONLY);
		if (fd < 0) {
			host_report_failure("cat", action.inner, fd);
			return HOST_EXIT_FAILURE;
		}
		return cat_descriptor(fd, action.inner);
	}

	Node* node;
	status_code status = get_node_for_path(root, action.inner, &node);
	if (status != STATUS_OK) {
		host_report_failure(action.kind == Action::kList ? "ls" : "cat-all",
			action.inner, status);
		return HOST_EXIT_FAILURE;
	}
	int exitStatus = action.kind == Action::kList
		? list_node(node, action.inner, action.json, action.recursive)
		: cat_tree(node, action.inner, 0);
	node->Release();
	return exitStatus;
}

}	// namespace


int
command_package(int argc, char** argv)
{
	bool hostFile = argc > 1 && strcmp(argv[1], "--file") == 0;
	int first = hostFile ? 3 : 2;
	Action action;
	if (argc <= first || !action.Parse(argc - first, argv + first)) {
		host_report_usage(kCommand, kUsage);
		return HOST_EXIT_USAGE;
	}
	if (!hostFile) {
		int exitStatus = volume_command_prepare(kCommand);
		if (exitStatus != HOST_EXIT_SUCCESS)
			return exitStatus;
	} else {
		// a host file needs no disks, only the heap and the VFS root
		stage2_args args = {};
		status_code status = host_set_up_loader(&args);
		if (status != STATUS_OK) {
			host_report_failure(kCommand, "heap", status);
			return HOST_EXIT_FAILURE;
		}
	}

	Directory* root = mount_package(argv[first - 1], hostFile);
	if (root == NULL)
		return HOST_EXIT_FAILURE;
	int exitStatus = run_action(root, action);
	root->Release();
	return exitStatus;
}
