// loader-host ls, cat and put. Every disk is scanned as the boot-volume
// search scans it, and every partition the scanner keeps is mounted by the
// first file-system module that accepts it, in table order, as a partition
// chosen in the boot menu is; a module without an identification hook (the
// tar archive's) gets its turn too. Paths are then resolved by the loader's
// own path resolution, and files are read and created through its
// descriptors.
//
// ls lists "." and ".." of no directory. With -R it descends into every
// directory below PATH; the text form names entries by their path relative
// to PATH, the JSON form by their full path. The root directory's entries
// are the mounted volumes, taken as nodes rather than looked up by name,
// since several volumes may share a name.

#include "volume_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/directory_walk.h>
#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"
#include "process.h"
#include "status_names.h"

namespace {

const size_t kPathSize = 1024;
const size_t kNameSize = 256;
const size_t kTransferSize = 256 * 1024;

uint8 sTransferBuffer[kTransferSize];


void
report(const char* command, const char* path, status_code status,
	const char* detail = "")
{
	char subject[kPathSize + 16];
	snprintf(subject, sizeof(subject), "%s: %s", command, path);
	host_report_failure(subject, status, detail);
}


void
report_usage(const char* text)
{
	host_write_string(HOST_STDERR, "loader-host: ");
	host_write_string(HOST_STDERR, text);
	host_write_string(HOST_STDERR, " (see --help)\n");
}


status_code
mount_volumes()
{
	stage2_args args = {};
	status_code status = host_set_up_disks(&args);
	if (status != STATUS_OK)
		return status;

	for (Node* device = gBootDevices.Head(); device != NULL;
			device = gBootDevices.GetNext(device)) {
		add_partitions_for(device, false, false);
	}
	for (Node* node = gPartitions.Head(); node != NULL;
			node = gPartitions.GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (!partition->IsFileSystem())
			partition->Mount(NULL, false);
	}
	return STATUS_OK;
}


// Runs the command's work on the mounted volumes; 1 when they cannot be.
bool
prepare(const char* command)
{
	if (gHostOptions.diskCount == 0) {
		char text[128];
		snprintf(text, sizeof(text), "%s needs at least one --disk IMAGE",
			command);
		report_usage(text);
		return false;
	}
	status_code status = mount_volumes();
	if (status != STATUS_OK) {
		report(command, "the disks", status);
		return false;
	}
	return true;
}


char
type_letter(int32 type)
{
	switch (type & S_IFMT) {
		case S_IFDIR:
			return 'd';
		case S_IFREG:
			return 'f';
		case S_IFLNK:
			return 'l';
	}
	return '?';
}


const char*
type_name(int32 type)
{
	switch (type & S_IFMT) {
		case S_IFDIR:
			return "dir";
		case S_IFREG:
			return "file";
		case S_IFLNK:
			return "link";
	}
	return "other";
}


bool
join_path(char* buffer, const char* directory, const char* name)
{
	if (directory[0] == '\0')
		return strlcpy(buffer, name, kPathSize) < kPathSize;
	size_t length = strlen(directory);
	const char* separator = length > 0 && directory[length - 1] == '/'
		? "" : "/";
	return (size_t)snprintf(buffer, kPathSize, "%s%s%s", directory, separator,
		name) < kPathSize;
}


// Lists entries as it goes. A directory that cannot be read, or that the
// listing is already inside (a corrupt volume), is reported with its path
// and not descended into, and the listing goes on; a failed write of the
// output ends it. Either makes the command fail.
class Lister {
public:
	Lister(bool json, bool recursive)
		:
		fJson(json),
		fRecursive(recursive),
		fFirst(true),
		fFailed(false)
	{
	}

	void Begin() { if (fJson) _Write("["); }
	void End() { if (fJson) _Write(fFirst ? "]\n" : "\n]\n"); }
	bool Failed() const { return fFailed; }

	status_code ListNode(Node* node, const char* path, const char* relative);
	status_code ListDirectory(Directory* directory, const char* path,
		const char* relative);

private:
	status_code _ListEntries(Directory* directory, const char* path,
		const char* relative);
	status_code _ListEntry(Node* node, const char* name, const char* path,
		const char* relative);
	status_code _Next(Directory* directory, void* cookie, char* name,
		Node** _node);
	status_code _Write(const char* text);
	void _Report(const char* path, status_code status,
		const char* detail = "");

	bool fJson;
	bool fRecursive;
	bool fFirst;
	bool fFailed;
	DirectoryWalk fWalk;
};


status_code
Lister::ListNode(Node* node, const char* path, const char* relative)
{
	char target[kPathSize];
	bool isLink = S_ISLNK(node->Type());
	if (isLink && node->ReadLink(target, sizeof(target)) != STATUS_OK)
		target[0] = '\0';

	JsonText text;
	if (fJson) {
		text.Append(fFirst ? "\n  {\"path\": " : ",\n  {\"path\": ");
		text.AppendString(path);
		text.Append(", \"type\": ");
		text.AppendString(type_name(node->Type()));
		text.Append(", \"size\": ");
		text.AppendInteger(node->Size());
		text.Append(", \"inode\": ");
		text.AppendInteger(node->Inode());
		if (isLink) {
			text.Append(", \"target\": ");
			text.AppendString(target);
		}
		text.Append("}");
	} else {
		char fields[64];
		snprintf(fields, sizeof(fields), "%c %lld %lld ",
			type_letter(node->Type()), (long long)node->Size(),
			(long long)node->Inode());
		text.Append(fields);
		text.Append(relative);
		if (isLink) {
			text.Append(" -> ");
			text.Append(target);
		}
		text.Append("\n");
	}
	if (!text.IsComplete()) {
		_Report(path, STATUS_NO_MEMORY);
		return STATUS_NO_MEMORY;
	}
	fFirst = false;
	return _Write(text.String());
}


status_code
Lister::ListDirectory(Directory* directory, const char* path,
	const char* relative)
{
	status_code status = fWalk.Enter(directory);
	if (status == STATUS_BAD_DATA) {
		_Report(path, status, " (a directory this listing is already inside;"
			" not listed again)");
		return STATUS_OK;
	}
	if (status != STATUS_OK) {
		char detail[64];
		snprintf(detail, sizeof(detail), " (more than %d directories deep)",
			(int)DirectoryWalk::kMaxDepth);
		_Report(path, status, detail);
		return STATUS_OK;
	}
	status = _ListEntries(directory, path, relative);
	fWalk.Leave();
	return status;
}


// A failure to read the directory is reported; the end of its entries is
// STATUS_NO_SUCH_ENTRY. Only an output failure is returned.
status_code
Lister::_ListEntries(Directory* directory, const char* path,
	const char* relative)
{
	void* cookie;
	status_code status = directory->Open(&cookie, O_RDONLY);
	if (status != STATUS_OK) {
		_Report(path, status);
		return STATUS_OK;
	}

	char name[kNameSize];
	Node* node;
	while ((status = _Next(directory, cookie, name, &node)) == STATUS_OK) {
		status = _ListEntry(node, name, path, relative);
		node->Release();
		if (status != STATUS_OK) {
			directory->Close(cookie);
			return status;
		}
	}
	directory->Close(cookie);
	if (status != STATUS_NO_SUCH_ENTRY)
		_Report(path, status);
	return STATUS_OK;
}


status_code
Lister::_ListEntry(Node* node, const char* name, const char* path,
	const char* relative)
{
	char childPath[kPathSize];
	char childRelative[kPathSize];
	if (!join_path(childPath, path, name)
		|| !join_path(childRelative, relative, name)) {
		_Report(path, STATUS_NAME_TOO_LONG, " (an entry's path)");
		return STATUS_OK;
	}
	status_code status = ListNode(node, childPath, childRelative);
	if (status == STATUS_OK && fRecursive && S_ISDIR(node->Type())) {
		status = ListDirectory(static_cast<Directory*>(node), childPath,
			childRelative);
	}
	return status;
}


// The next entry's name and node (with a reference), skipping "." and ".."
// and names the directory lists but cannot look up, as readdir() does.
status_code
Lister::_Next(Directory* directory, void* cookie, char* name, Node** _node)
{
	while (true) {
		if (directory == gRoot) {
			Node* volume;
			status_code status = directory->GetNextNode(cookie, &volume);
			if (status != STATUS_OK)
				return status;
			if (volume->GetName(name, kNameSize) != STATUS_OK)
				strlcpy(name, "?", kNameSize);
			volume->Acquire();
			*_node = volume;
			return STATUS_OK;
		}

		status_code status = directory->GetNextEntry(cookie, name, kNameSize);
		if (status != STATUS_OK)
			return status;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		Node* node = directory->Lookup(name, false);
		if (node != NULL) {
			*_node = node;
			return STATUS_OK;
		}
	}
}


status_code
Lister::_Write(const char* text)
{
	if (host_output_status() != STATUS_OK)
		return host_output_status();
	status_code status = host_write_output(text);
	if (status != STATUS_OK)
		_Report("standard output", status);
	return status;
}


void
Lister::_Report(const char* path, status_code status, const char* detail)
{
	report("ls", path, status, detail);
	fFailed = true;
}


// Options first, then exactly one PATH.
bool
parse_ls_arguments(int argc, char** argv, bool* json, bool* recursive,
	const char** path)
{
	*json = false;
	*recursive = false;
	*path = NULL;
	for (int i = 1; i < argc; i++) {
		if (*path == NULL && strcmp(argv[i], "--json") == 0)
			*json = true;
		else if (*path == NULL && strcmp(argv[i], "-R") == 0)
			*recursive = true;
		else if (*path == NULL && (argv[i][0] != '-' || argv[i][1] == '\0'))
			*path = argv[i];
		else
			return false;
	}
	return *path != NULL;
}


bool
parse_path_argument(int argc, char** argv, const char* command,
	const char** path)
{
	if (argc != 2) {
		char text[128];
		snprintf(text, sizeof(text), "%s needs exactly one PATH", command);
		report_usage(text);
		return false;
	}
	*path = argv[1];
	return true;
}


int
cat_file(const char* path)
{
	int fd = open(path, O_RDONLY);
	if (fd < 0) {
		report("cat", path, errno);
		return 1;
	}
	struct stat stat;
	if (fstat(fd, &stat) == 0 && S_ISDIR(stat.st_mode)) {
		close(fd);
		report("cat", path, STATUS_IS_A_DIRECTORY);
		return 1;
	}
	while (true) {
		ssize_t bytesRead = read(fd, sTransferBuffer, sizeof(sTransferBuffer));
		if (bytesRead < 0) {
			status_code status = errno;
			close(fd);
			report("cat", path, status);
			return 1;
		}
		if (bytesRead == 0)
			break;
		status_code status = host_write_output(sTransferBuffer, bytesRead);
		if (status != STATUS_OK) {
			close(fd);
			report("cat", "standard output", status);
			return 1;
		}
	}
	close(fd);
	return 0;
}


// A short write is followed by another for the rest, which reports why the
// volume took no more.
status_code
write_all(int fd, const uint8* data, size_t size, off_t* total)
{
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written < 0)
			return errno;
		if (written == 0)
			return STATUS_IO_ERROR;
		data += written;
		size -= written;
		*total += written;
	}
	return STATUS_OK;
}


int
put_file(const char* path)
{
	int fd = open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
	if (fd < 0) {
		report("put", path, errno);
		return 1;
	}

	off_t total = 0;
	status_code status = STATUS_OK;
	while (status == STATUS_OK) {
		ssize_t bytesRead = host_read(HOST_STDIN, sTransferBuffer,
			sizeof(sTransferBuffer));
		if (bytesRead < 0) {
			close(fd);
			host_write_string(HOST_STDERR,
				"loader-host: put: cannot read standard input\n");
			return 1;
		}
		if (bytesRead == 0)
			break;
		status = write_all(fd, sTransferBuffer, bytesRead, &total);
	}
	close(fd);
	if (status != STATUS_OK) {
		char detail[64];
		snprintf(detail, sizeof(detail), " (%lld bytes written)",
			(long long)total);
		report("put", path, status, detail);
		return 1;
	}
	return 0;
}

}	// namespace


int
command_ls(int argc, char** argv)
{
	bool json;
	bool recursive;
	const char* path;
	if (!parse_ls_arguments(argc, argv, &json, &recursive, &path)) {
		report_usage("ls takes [--json] [-R] and one PATH");
		return 1;
	}
	if (!prepare("ls"))
		return 1;

	Node* node;
	status_code status = get_node_for_path(gRoot, path, &node);
	if (status != STATUS_OK) {
		report("ls", path, status);
		return 1;
	}

	Lister lister(json, recursive);
	lister.Begin();
	if (S_ISDIR(node->Type()))
		lister.ListDirectory(static_cast<Directory*>(node), path, "");
	else
		lister.ListNode(node, path, path);
	lister.End();
	node->Release();
	return lister.Failed() ? 1 : 0;
}


int
command_cat(int argc, char** argv)
{
	const char* path;
	if (!parse_path_argument(argc, argv, "cat", &path) || !prepare("cat"))
		return 1;
	return cat_file(path);
}


int
command_put(int argc, char** argv)
{
	const char* path;
	if (!parse_path_argument(argc, argv, "put", &path) || !prepare("put"))
		return 1;
	return put_file(path);
}
