// loader-host ls, cat and put. The disks are scanned and their volumes
// mounted by the boot's own code (mount_volumes below), so that the
// commands show what the boot menu would offer. Paths are then resolved by
// the loader's own path resolution, and files are read and created through
// its descriptors.
//
// A path "@ID/..." lies on the volume of the partition ID (as the
// partitions command numbers them), so that volumes of the same name can be
// told apart; "/" lists each volume with its partition.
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
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/boot_volume.h>
#include <boot/directory_walk.h>
#include <boot/heap.h>
#include <boot/partitions.h>
#include <boot/platform.h>
#include <boot/vfs.h>

#include "host_file.h"
#include "host_messages.h"
#include "host_output.h"
#include "host_platform.h"
#include "json_output.h"
#include "process.h"

namespace {

const size_t kPathSize = 1024;
const size_t kNameSize = 256;
// cat and put move a megabyte at a time, as dd bs=1M does: a contiguous
// file is read in that few device reads
const size_t kTransferSize = 1024 * 1024;

uint8 sTransferBuffer[kTransferSize];


// The volumes are mounted by the boot's own code, as the boot mounts them
// when the user is to choose one: the first disk is searched for the boot
// volume (its candidates mounted by the first file-system module that
// accepts them), then every other partition is mounted (one that no module
// identifies, a bare tar archive, by a module without identification).
// What the scanner does not mount is said on standard error. No volume at
// all leaves an empty root.
status_code
mount_volumes(const char* command)
{
	stage2_args args = {};
	status_code status = host_set_up_loader(&args);
	if (status != STATUS_OK)
		return status;

	host_forward_scanner_warnings(command);
	BootVolume bootVolume;
	get_boot_file_system(&args, bootVolume);
	status = mount_file_systems(&args);
	host_forward_scanner_warnings(NULL);
	if (gBootDevices.IsEmpty())
		return STATUS_NO_SUCH_ENTRY;
	return status == STATUS_NO_SUCH_ENTRY ? STATUS_OK : status;
}


// Mounts the volumes for the command's work; the exit status when they
// cannot be, 0 otherwise.
int
prepare(const char* command)
{
	if (gHostOptions.diskCount == 0) {
		host_report_usage(command, command,
			" needs at least one --disk IMAGE");
		return HOST_EXIT_USAGE;
	}
	status_code status = mount_volumes(command);
	if (status != STATUS_OK) {
		host_report_failure(command, "the disks", status);
		return HOST_EXIT_FAILURE;
	}
	return HOST_EXIT_SUCCESS;
}


// The volume a partition id names, and the partition of a volume.
Directory*
volume_of_partition(int32 id)
{
	void* cookie;
	if (gRoot->Open(&cookie, O_RDONLY) != STATUS_OK)
		return NULL;
	Directory* found = NULL;
	Node* volume;
	while (found == NULL && gRoot->GetNextNode(cookie, &volume) == STATUS_OK) {
		boot::Partition* partition;
		if (gRoot->GetPartitionFor(static_cast<Directory*>(volume),
				&partition) == STATUS_OK
			&& partition->id == id) {
			found = static_cast<Directory*>(volume);
		}
	}
	gRoot->Close(cookie);
	return found;
}


boot::Partition*
partition_of_volume(Node* volume)
{
	boot::Partition* partition;
	if (gRoot->GetPartitionFor(static_cast<Directory*>(volume), &partition)
			!= STATUS_OK) {
		return NULL;
	}
	return partition;
}


// Where a path of the command line is resolved: "@ID", alone or followed by
// "/" and a path on that volume, is the volume of partition ID; any other
// path is resolved from the root.
status_code
split_path(const char* path, Directory** _base, const char** _rest)
{
	if (path[0] != '@') {
		*_base = gRoot;
		*_rest = path;
		return STATUS_OK;
	}
	char* end;
	long id = strtol(path + 1, &end, 10);
	if (end == path + 1 || (*end != '\0' && *end != '/') || id < 0)
		return STATUS_INVALID_ARGUMENT;
	Directory* volume = volume_of_partition(id);
	if (volume == NULL)
		return STATUS_NO_SUCH_ENTRY;
	while (*end == '/')
		end++;
	*_base = volume;
	*_rest = end;
	return STATUS_OK;
}


const char kVolumePathHelp[]
	= " (\"@ID/PATH\": the volume of partition ID; see ls /)";


// The node of a path of the command line, with a reference.
status_code
resolve_path(const char* path, Node** _node, const char** _detail)
{
	*_detail = "";
	Directory* base;
	const char* rest;
	status_code status = split_path(path, &base, &rest);
	if (status != STATUS_OK) {
		*_detail = kVolumePathHelp;
		return status;
	}
	return get_node_for_path(base, rest, _node);
}


// Opens a path of the command line; a descriptor, or -1 with errno.
int
open_path(const char* path, int mode, const char** _detail)
{
	*_detail = "";
	Directory* base;
	const char* rest;
	status_code status = split_path(path, &base, &rest);
	if (status != STATUS_OK) {
		*_detail = kVolumePathHelp;
		errno = status;
		return -1;
	}
	int fd = open_from(base, rest, mode, 0644);
	if (fd < 0) {
		errno = fd;
		return -1;
	}
	return fd;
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
		fFailed(false),
		fWriter(fText)
	{
	}

	void Begin();
	void End();
	bool Failed() const { return fFailed; }

	// partition: the id of the partition a volume lives on, or -1
	status_code ListNode(Node* node, const char* path, const char* relative,
		int32 partition = -1);
	status_code ListDirectory(Directory* directory, const char* path,
		const char* relative);

private:
	status_code _ListEntries(Directory* directory, const char* path,
		const char* relative);
	status_code _ListEntry(Directory* directory, Node* node, const char* name,
		const char* path, const char* relative);
	status_code _Next(Directory* directory, void* cookie, char* name,
		Node** _node);
	void _AppendJson(Node* node, const char* path, const char* target,
		int32 partition);
	void _AppendLine(Node* node, const char* relative, const char* target,
		int32 partition);
	status_code _Flush();
	void _Report(const char* path, status_code status,
		const char* detail = "");

	bool fJson;
	bool fRecursive;
	bool fFailed;
	DirectoryWalk fWalk;
	// what is still to be written, taken away after every entry
	OutputText fText;
	JsonWriter fWriter;
};


void
Lister::Begin()
{
	if (fJson) {
		fWriter.BeginArray();
		_Flush();
	}
}


void
Lister::End()
{
	if (fJson) {
		fWriter.EndArray();
		fWriter.EndDocument();
		_Flush();
	}
}


status_code
Lister::ListNode(Node* node, const char* path, const char* relative,
	int32 partition)
{
	char target[kPathSize];
	bool isLink = S_ISLNK(node->Type());
	if (isLink && node->ReadLink(target, sizeof(target)) != STATUS_OK)
		target[0] = '\0';

	if (fJson)
		_AppendJson(node, path, isLink ? target : NULL, partition);
	else
		_AppendLine(node, relative, isLink ? target : NULL, partition);
	return _Flush();
}


void
Lister::_AppendJson(Node* node, const char* path, const char* target,
	int32 partition)
{
	fWriter.BeginObject(JsonWriter::kOneLine);
	fWriter.Key("path");
	fWriter.String(path);
	fWriter.Key("type");
	fWriter.String(type_name(node->Type()));
	fWriter.Key("size");
	fWriter.Integer(node->Size());
	fWriter.Key("inode");
	fWriter.Integer(node->Inode());
	if (target != NULL) {
		fWriter.Key("target");
		fWriter.String(target);
	}
	if (partition >= 0) {
		fWriter.Key("partition");
		fWriter.Integer(partition);
	}
	fWriter.EndObject();
}


// "TYPE SIZE INODE [@PARTITION] NAME [-> TARGET]"
void
Lister::_AppendLine(Node* node, const char* relative, const char* target,
	int32 partition)
{
	char fields[80];
	snprintf(fields, sizeof(fields), "%c %lld %lld ",
		type_letter(node->Type()), (long long)node->Size(),
		(long long)node->Inode());
	fText.Append(fields);
	if (partition >= 0) {
		snprintf(fields, sizeof(fields), "@%d ", (int)partition);
		fText.Append(fields);
	}
	fText.Append(relative);
	if (target != NULL) {
		fText.Append(" -> ");
		fText.Append(target);
	}
	fText.Append("\n");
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
		status = _ListEntry(directory, node, name, path, relative);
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
Lister::_ListEntry(Directory* directory, Node* node, const char* name,
	const char* path, const char* relative)
{
	char childPath[kPathSize];
	char childRelative[kPathSize];
	if (!join_path(childPath, path, name)
		|| !join_path(childRelative, relative, name)) {
		_Report(path, STATUS_NAME_TOO_LONG, " (an entry's path)");
		return STATUS_OK;
	}
	boot::Partition* partition = directory == gRoot
		? partition_of_volume(node) : NULL;
	status_code status = ListNode(node, childPath, childRelative,
		partition != NULL ? partition->id : -1);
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


// Writes what the entries left; a failure of the output is reported once.
status_code
Lister::_Flush()
{
	if (host_output_status() != STATUS_OK)
		return host_output_status();
	if (!fText.IsComplete()) {
		_Report("output", STATUS_NO_MEMORY);
		return STATUS_NO_MEMORY;
	}
	status_code status = host_write_output(fText.String(), fText.Length());
	fText.Clear();
	if (status != STATUS_OK)
		_Report("standard output", status);
	return status;
}


void
Lister::_Report(const char* path, status_code status, const char* detail)
{
	host_report_failure("ls", path, status, detail);
	fFailed = true;
}


// Options first, then at most one PATH (null when there is none).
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
	return true;
}


bool
parse_path_argument(int argc, char** argv, const char* command,
	const char** path)
{
	if (argc != 2) {
		host_report_usage(command, command, " needs exactly one PATH");
		return false;
	}
	*path = argv[1];
	return true;
}


int
cat_file(const char* path)
{
	const char* detail;
	int fd = open_path(path, O_RDONLY, &detail);
	if (fd < 0) {
		host_report_failure("cat", path, errno, detail);
		return HOST_EXIT_FAILURE;
	}
	return cat_descriptor(fd, path);
}

}	// namespace


int
cat_descriptor(int fd, const char* path)
{
	struct stat stat;
	if (fstat(fd, &stat) == 0 && S_ISDIR(stat.st_mode)) {
		close(fd);
		host_report_failure("cat", path, STATUS_IS_A_DIRECTORY);
		return HOST_EXIT_FAILURE;
	}
	while (true) {
		ssize_t bytesRead = read(fd, sTransferBuffer, sizeof(sTransferBuffer));
		if (bytesRead < 0) {
			status_code status = errno;
			close(fd);
			host_report_failure("cat", path, status);
			return HOST_EXIT_FAILURE;
		}
		if (bytesRead == 0)
			break;
		status_code status = host_write_output(sTransferBuffer, bytesRead);
		if (status != STATUS_OK) {
			close(fd);
			host_report_failure("cat", "standard output", status);
			return HOST_EXIT_FAILURE;
		}
	}
	close(fd);
	return HOST_EXIT_SUCCESS;
}


namespace {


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


// The partition of the volume a path of the command line lies on, or null.
boot::Partition*
partition_of_path(const char* path)
{
	Directory* base;
	const char* rest;
	if (split_path(path, &base, &rest) != STATUS_OK)
		return NULL;
	if (base != gRoot)
		return partition_of_volume(base);

	while (*rest == '/')
		rest++;
	char name[kNameSize];
	size_t length = strcspn(rest, "/");
	if (length == 0 || length >= sizeof(name))
		return NULL;
	memcpy(name, rest, length);
	name[length] = '\0';
	Node* volume = gRoot->Lookup(name, true);
	if (volume == NULL)
		return NULL;
	boot::Partition* partition = partition_of_volume(volume);
	volume->Release();
	return partition;
}


// What the user can do about a write the volume refused: only FAT volumes
// are written, only with --writable, and only under 8.3 names.
const char*
explain_refused_write(const char* path, status_code status)
{
	static char explanation[160];
	boot::Partition* partition = partition_of_path(path);
	bool isFAT = partition != NULL && partition->ModuleName() != NULL
		&& strcmp(partition->ModuleName(),
			gFATFileSystemModule.module_name) == 0;
	if (partition != NULL && !isFAT
		&& (status == STATUS_READ_ONLY || status == STATUS_UNSUPPORTED)) {
		snprintf(explanation, sizeof(explanation), " (partition %d holds a "
			"read-only file system, %s; the loader writes FAT32 only)",
			(int)partition->id, partition->content_type != NULL
				? partition->content_type : "unknown");
		return explanation;
	}
	if (status == STATUS_READ_ONLY && !gHostOptions.writable)
		return " (the disk images are read-only: add --writable)";
	if (isFAT && status == STATUS_UNSUPPORTED) {
		return " (FAT32 creates 8.3 names only: 1 to 8 characters, a dot "
			"and up to 3 more, of capitals, digits, bytes from 0x80 and "
			"!#$%&'()-@^_`{}~)";
	}
	return "";
}


int
put_file(const char* path)
{
	const char* detail;
	int fd = open_path(path, O_CREAT | O_EXCL | O_WRONLY, &detail);
	if (fd < 0) {
		status_code status = errno;
		host_report_failure("put", path, status,
			detail[0] != '\0' ? detail : explain_refused_write(path, status));
		return HOST_EXIT_FAILURE;
	}

	off_t total = 0;
	status_code status = STATUS_OK;
	while (status == STATUS_OK) {
		ssize_t bytesRead = host_read(HOST_STDIN, sTransferBuffer,
			sizeof(sTransferBuffer));
		if (bytesRead < 0) {
			close(fd);
			host_report_failure("put", "standard input",
				host_error_to_status(bytesRead));
			return HOST_EXIT_FAILURE;
		}
		if (bytesRead == 0)
			break;
		status = write_all(fd, sTransferBuffer, bytesRead, &total);
	}
	close(fd);
	if (status != STATUS_OK) {
		char detail[224];
		snprintf(detail, sizeof(detail), " (%lld bytes written)%s",
			(long long)total, explain_refused_write(path, status));
		host_report_failure("put", path, status, detail);
		return HOST_EXIT_FAILURE;
	}
	return HOST_EXIT_SUCCESS;
}

}	// namespace


int
command_ls(int argc, char** argv)
{
	bool json;
	bool recursive;
	const char* path;
	if (!parse_ls_arguments(argc, argv, &json, &recursive, &path)
		|| path == NULL) {
		host_report_usage("ls", "ls takes [--json] [-R] and one PATH");
		return HOST_EXIT_USAGE;
	}
	int exitStatus = prepare("ls");
	if (exitStatus != HOST_EXIT_SUCCESS)
		return exitStatus;

	Node* node;
	const char* detail;
	status_code status = resolve_path(path, &node, &detail);
	if (status != STATUS_OK) {
		host_report_failure("ls", path, status, detail);
		return HOST_EXIT_FAILURE;
	}

	exitStatus = list_node(node, path, json, recursive);
	node->Release();
	return exitStatus;
}


int
list_node(Node* node, const char* path, bool json, bool recursive)
{
	Lister lister(json, recursive);
	lister.Begin();
	if (S_ISDIR(node->Type()))
		lister.ListDirectory(static_cast<Directory*>(node), path, "");
	else
		lister.ListNode(node, path, path);
	lister.End();
	return lister.Failed() ? HOST_EXIT_FAILURE : HOST_EXIT_SUCCESS;
}


// cat PATH and put PATH: one path, on the mounted volumes.
static int
run_on_path(int argc, char** argv, const char* command,
	int (*run)(const char* path))
{
	const char* path;
	if (!parse_path_argument(argc, argv, command, &path))
		return HOST_EXIT_USAGE;
	int exitStatus = prepare(command);
	if (exitStatus != HOST_EXIT_SUCCESS)
		return exitStatus;
	return run(path);
}


int
command_cat(int argc, char** argv)
{
	return run_on_path(argc, argv, "cat", cat_file);
}


int
command_put(int argc, char** argv)
{
	return run_on_path(argc, argv, "put", put_file);
}


int
volume_command_prepare(const char* command)
{
	return prepare(command);
}


int
volume_command_open(const char* path, int mode, const char** detail)
{
	return open_path(path, mode, detail);
}


bool
volume_command_parse_ls_arguments(int argc, char** argv, bool* json,
	bool* recursive, const char** path)
{
	return parse_ls_arguments(argc, argv, json, recursive, path);
}
