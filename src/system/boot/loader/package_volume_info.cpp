// The package states of a volume, read from its "packages" directory: which
// system package file each state boots.

#include <boot/package_volume_info.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/platform.h>
#include <boot/vfs.h>

static const char* const kAdministrativeDirectory = "administrative";
static const char* const kActivatedPackagesFile = "activated-packages";
static const char* const kStatePrefix = "state_";
static const char* const kSystemPackageName = "kelvo.kpkg";
static const char* const kSystemPackagePrefix = "kelvo-";
static const char* const kPackageExtension = ".kpkg";

static const size_t kNameBufferSize = 256;
static const size_t kPathBufferSize = 1024;
// Three names and two separators: room for the file's path, and the longest
// line that is still looked at.
static const size_t kActivatedPackagesBufferSize = 3 * kNameBufferSize + 2;


bool
is_system_package(const char* name)
{
	size_t length = strlen(name);
	size_t extensionLength = strlen(kPackageExtension);
	if (length <= extensionLength
		|| strcmp(name + length - extensionLength, kPackageExtension) != 0) {
		return false;
	}
	return strcmp(name, kSystemPackageName) == 0
		|| strncmp(name, kSystemPackagePrefix, strlen(kSystemPackagePrefix))
			== 0;
}


// errno after a failed call, never a success value.
static status_code
last_error()
{
	return errno < STATUS_OK ? errno : STATUS_ERROR;
}


// The next entry's name, terminated whatever the file system wrote.
static const char*
next_entry_name(DIR* stream)
{
	dirent* entry = readdir(stream);
	if (entry == NULL)
		return NULL;
	entry->d_name[sizeof(entry->d_name) - 1] = '\0';
	return entry->d_name;
}


// Reads the open activated-packages file line by line through buffer, which
// holds kActivatedPackagesBufferSize bytes, until a line names the system
// package. A line that fills the whole buffer, or a file longer than
// kMaxActivatedPackagesSize, ends the search.
static status_code
read_system_package_name(int fd, char* buffer, char* name, size_t nameSize)
{
	struct stat stat = {};
	if (fstat(fd, &stat) != 0)
		return last_error();
	if (!S_ISREG(stat.st_mode))
		return STATUS_NO_SUCH_ENTRY;

	size_t kept = 0;
	off_t totalRead = 0;
	while (kept < kActivatedPackagesBufferSize - 1
		&& totalRead < PackageVolumeInfo::kMaxActivatedPackagesSize) {
		size_t toRead = kActivatedPackagesBufferSize - 1 - kept;
		ssize_t bytesRead = read(fd, buffer + kept, toRead);
		if (bytesRead <= 0 || (size_t)bytesRead > toRead)
			return STATUS_NO_SUCH_ENTRY;
		totalRead += bytesRead;

		char* end = buffer + kept + bytesRead;
		*end = '\0';
		char* line = buffer;
		while (char* newline = (char*)memchr(line, '\n', end - line)) {
			*newline = '\0';
			if (is_system_package(line)) {
				return strlcpy(name, line, nameSize) < nameSize
					? STATUS_OK : STATUS_NAME_TOO_LONG;
			}
			line = newline + 1;
		}
		kept = end - line;
		memmove(buffer, line, kept);
	}
	return STATUS_NO_SUCH_ENTRY;
}


PackageVolumeInfo::PackageVolumeInfo()
	:
	fPackagesDir(NULL),
	fOldStatesLoaded(false)
{
}


PackageVolumeInfo::~PackageVolumeInfo()
{
	_Unset();
}


// Setting up again starts over: the states read from the earlier stream go
// with it.
status_code
PackageVolumeInfo::SetTo(Directory* baseDirectory, const char* packagesPath)
{
	dprintf("PackageVolumeInfo::SetTo()\n");
	_Unset();

	fPackagesDir = open_directory(baseDirectory, packagesPath);
	if (fPackagesDir == NULL) {
		status_code error = last_error();
		dprintf("PackageVolumeInfo::SetTo(): failed to open packages "
			"directory: %s\n", strerror(error));
		return error;
	}

	PackageVolumeState* state = new(std::nothrow) PackageVolumeState;
	if (state == NULL)
		return STATUS_NO_MEMORY;
	fStates.Insert(state);

	status_code error = _InitState(directory_from(fPackagesDir), fPackagesDir,
		state);
	if (error != STATUS_OK) {
		dprintf("PackageVolumeInfo::SetTo(): failed to init current state: "
			"%s\n", strerror(error));
		return error;
	}
	return STATUS_OK;
}


// The boot menu asks each time it is built; the states are read once.
status_code
PackageVolumeInfo::LoadOldStates()
{
	if (fPackagesDir == NULL) {
		dprintf("PackageVolumeInfo::LoadOldStates(): package directory is "
			"NULL");
		return STATUS_ERROR;
	}
	if (fOldStatesLoaded)
		return STATUS_OK;
	fOldStatesLoaded = true;

	Directory* packagesDirectory = directory_from(fPackagesDir);
	DIR* stream = open_directory(packagesDirectory, kAdministrativeDirectory);
	if (stream == NULL) {
		dprintf("PackageVolumeInfo::LoadOldStates(): failed to open "
			"administrative directory: %s\n", strerror(last_error()));
		return STATUS_OK;
	}

	const char* name;
	for (int32 i = 0; i < kMaxDirectoryEntries
			&& (name = next_entry_name(stream)) != NULL; i++) {
		if (strncmp(name, kStatePrefix, strlen(kStatePrefix)) != 0)
			continue;
		dprintf("  old state directory \"%s\"\n", name);
		_AddOldState(name);
	}
	closedir(stream);

	PackageVolumeState* state = fStates.Head();
	while (state != NULL) {
		PackageVolumeState* next = fStates.GetNext(state);
		if (state->Name() != NULL) {
			status_code error = _InitState(packagesDirectory, NULL, state);
			if (error != STATUS_OK) {
				dprintf("PackageVolumeInfo::LoadOldStates(): failed to init "
					"state \"%s\": %s\n", state->Name(), strerror(error));
				fStates.Remove(state);
				delete state;
			}
		}
		state = next;
	}
	return STATUS_OK;
}


void
PackageVolumeInfo::_Unset()
{
	while (PackageVolumeState* state = fStates.RemoveHead())
		delete state;
	if (fPackagesDir != NULL)
		closedir(fPackagesDir);
	fPackagesDir = NULL;
	fOldStatesLoaded = false;
}


// Inserts the state where a stable sort by IsNewer puts it: behind the latest
// state and every state at least as new. Beyond kMaxOldStates the oldest one
// is dropped, so a volume with very many states still ends up with its
// newest ones.
status_code
PackageVolumeInfo::_AddOldState(const char* name)
{
	PackageVolumeState* state = new(std::nothrow) PackageVolumeState;
	if (state == NULL)
		return STATUS_NO_MEMORY;
	status_code error = state->SetTo(name);
	if (error != STATUS_OK) {
		delete state;
		return error;
	}

	PackageVolumeState* before = fStates.Head();
	while (before != NULL && !PackageVolumeState::IsNewer(state, before))
		before = fStates.GetNext(before);
	fStates.InsertBefore(before, state);

	int32 oldStates = 0;
	for (PackageVolumeState* listed = fStates.Head(); listed != NULL;
			listed = fStates.GetNext(listed)) {
		if (listed->Name() != NULL)
			oldStates++;
	}
	if (oldStates > kMaxOldStates) {
		PackageVolumeState* oldest = fStates.Tail();
		fStates.Remove(oldest);
		delete oldest;
	}
	return STATUS_OK;
}


// stream is the open packages directory; it is searched for a system
// package file when the latest state has no usable activated-packages file.
status_code
PackageVolumeInfo::_InitState(Directory* packagesDirectory, DIR* stream,
	PackageVolumeState* state)
{
	char* packageName = (char*)malloc(kNameBufferSize);
	char* path = (char*)malloc(kPathBufferSize);
	if (packageName == NULL || path == NULL) {
		free(packageName);
		free(path);
		return STATUS_NO_MEMORY;
	}

	status_code error = _ParseActivatedPackagesFile(packagesDirectory, state,
		packageName, kNameBufferSize);
	if (error == STATUS_OK) {
		_FindSystemPackage(packagesDirectory, state, packageName, path,
			kPathBufferSize);
	} else {
		dprintf("PackageVolumeInfo::_InitState(): failed to parse "
			"activated-packages: %s\n", strerror(error));
		if (state->Name() == NULL) {
			const char* name;
			for (int32 i = 0; i < kMaxDirectoryEntries
					&& (name = next_entry_name(stream)) != NULL; i++) {
				if (is_system_package(name)) {
					state->SetSystemPackage(name);
					break;
				}
			}
		}
	}

	free(packageName);
	free(path);
	return state->SystemPackage() != NULL ? STATUS_OK : STATUS_NO_SUCH_ENTRY;
}


// An old state keeps only the packages replaced since; the others are in
// the directories of newer states or in "packages" itself.
void
PackageVolumeInfo::_FindSystemPackage(Directory* packagesDirectory,
	PackageVolumeState* state, const char* name, char* path, size_t pathSize)
{
	for (PackageVolumeState* candidate = state; candidate != NULL;
			candidate = fStates.GetPrevious(candidate)) {
		candidate->GetPackagePath(name, path, pathSize);
		struct stat stat = {};
		if (get_stat(packagesDirectory, path, stat) == STATUS_OK
			&& S_ISREG(stat.st_mode)) {
			state->SetSystemPackage(path);
			return;
		}
	}
}


status_code
PackageVolumeInfo::_ParseActivatedPackagesFile(Directory* packagesDirectory,
	PackageVolumeState* state, char* packageName, size_t packageNameSize)
{
	char* buffer = (char*)malloc(kActivatedPackagesBufferSize);
	if (buffer == NULL)
		return STATUS_NO_MEMORY;
	snprintf(buffer, kActivatedPackagesBufferSize, "%s/%s/%s",
		kAdministrativeDirectory, state->Name() != NULL ? state->Name() : "",
		kActivatedPackagesFile);

	status_code error;
	int fd = open_from(packagesDirectory, buffer, O_RDONLY);
	if (fd < 0) {
		error = fd;
	} else {
		error = read_system_package_name(fd, buffer, packageName,
			packageNameSize);
		close(fd);
	}
	free(buffer);
	return error;
}
