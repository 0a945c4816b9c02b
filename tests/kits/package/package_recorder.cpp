/*
 * Turns what a package reader reports into text that a test can compare. Error messages run
 * together in one buffer, while each content callback formats a single line and hands it to
 * _Add(). That method appends the line to fText and then picks the status the callback returns, so
 * a test can stop the reader at a chosen line. Entry callbacks first rebuild the full path from
 * the chain of parents, and package attributes are formatted by their id.
 */
#include "package_recorder.h"

#include <stdio.h>
#include <string.h>


void
MessageRecorder::PrintErrorVarArgs(const char* format, va_list args)
{
	int length = vsnprintf(fText + fLength, sizeof(fText) - fLength, format,
		args);
	// vsnprintf() returns the length it wanted, not what it stored, hence the clamp. With fLength
	// at 4000, a message of 200 characters stores 95 and sets fLength to 4095; later calls then
	// have room for the terminator only.
	if (length > 0)
		fLength = min_c(fLength + length, sizeof(fText) - 1);
}


// Recurses to the outermost parent, which empties the buffer, then appends names on the way back:
// "c" in "b" in "a" becomes "a/b/c". A path that is too long is cut off by strlcat().
static void
entry_path(const BPackageEntry* entry, char* buffer, size_t size)
{
	if (entry->Parent() != NULL) {
		entry_path(entry->Parent(), buffer, size);
		strlcat(buffer, "/", size);
	} else
		buffer[0] = '\0';
	strlcat(buffer, entry->Name(), size);
}


status_code
ContentRecorder::HandleEntry(BPackageEntry* entry)
{
	char path[1024];
	entry_path(entry, path, sizeof(path));
	return _Add("entry %s %x", path, (unsigned)entry->Mode());
}


status_code
ContentRecorder::HandleEntryAttribute(BPackageEntry* entry,
	BPackageEntryAttribute* attribute)
{
	char path[1024];
	entry_path(entry, path, sizeof(path));
	return _Add("attribute %s %s %x %llu", path, attribute->Name(),
		(unsigned)attribute->Type(),
		(unsigned long long)attribute->Data().Size());
}


status_code
ContentRecorder::HandleEntryDone(BPackageEntry* entry)
{
	char path[1024];
	entry_path(entry, path, sizeof(path));
	// Stored before _Add(), so these fields are set even when FailOn() makes this call fail.
	lastData = entry->Data();
	lastMode = entry->Mode();
	lastModifiedTime = entry->ModifiedTime();
	if (entry->SymlinkPath() != NULL)
		return _Add("done %s -> %s", path, entry->SymlinkPath());
	return _Add("done %s", path);
}


static const char*
text(const char* string)
{
	return string != NULL ? string : "-";
}


// Missing parts show as "-": major "1", minor "2", nothing else and revision 3 give "1.2.-~--3".
static void
format_version(const BPackageVersionData& version, char* buffer,
	size_t size)
{
	snprintf(buffer, size, "%s.%s.%s~%s-%u", text(version.major),
		text(version.minor), text(version.micro), text(version.preRelease),
		(unsigned)version.revision);
}


status_code
ContentRecorder::HandlePackageAttribute(
	const BPackageInfoAttributeValue& value)
{
	char first[128];
	char second[128];
	switch (value.attributeID) {
		case BPackageKit::B_PACKAGE_INFO_FLAGS:
		case BPackageKit::B_PACKAGE_INFO_ARCHITECTURE:
			return _Add("package %d %llu", value.attributeID,
				(unsigned long long)value.unsignedInt);
		case BPackageKit::B_PACKAGE_INFO_VERSION:
			format_version(value.version, first, sizeof(first));
			return _Add("package %d %s", value.attributeID, first);
		case BPackageKit::B_PACKAGE_INFO_PROVIDES:
			format_version(value.resolvable.version, first, sizeof(first));
			format_version(value.resolvable.compatibleVersion, second,
				sizeof(second));
			return _Add("package %d %s %d:%s %d:%s", value.attributeID,
				value.resolvable.name, value.resolvable.haveVersion, first,
				value.resolvable.haveCompatibleVersion, second);
		case BPackageKit::B_PACKAGE_INFO_REQUIRES:
		case BPackageKit::B_PACKAGE_INFO_SUPPLEMENTS:
		case BPackageKit::B_PACKAGE_INFO_CONFLICTS:
		case BPackageKit::B_PACKAGE_INFO_FRESHENS:
			format_version(value.resolvableExpression.version, first,
				sizeof(first));
			return _Add("package %d %s %d op %u %s", value.attributeID,
				value.resolvableExpression.name,
				value.resolvableExpression.haveOpAndVersion,
				(unsigned)value.resolvableExpression.op, first);
		case BPackageKit::B_PACKAGE_INFO_GLOBAL_WRITABLE_FILES:
			return _Add("package %d %s %u %d", value.attributeID,
				value.globalWritableFileInfo.path,
				(unsigned)value.globalWritableFileInfo.updateType,
				value.globalWritableFileInfo.isDirectory);
		case BPackageKit::B_PACKAGE_INFO_USER_SETTINGS_FILES:
			return _Add("package %d %s %s %d", value.attributeID,
				value.userSettingsFileInfo.path,
				text(value.userSettingsFileInfo.templatePath),
				value.userSettingsFileInfo.isDirectory);
		case BPackageKit::B_PACKAGE_INFO_USERS:
		{
			// Each group is preceded by a comma, as in ",wheel,audio". Without groups the recorded
			// line ends in a space.
			char groups[256] = "";
			for (size_t i = 0; i < value.user.groupCount; i++) {
				strlcat(groups, ",", sizeof(groups));
				strlcat(groups, value.user.groups[i], sizeof(groups));
			}
			return _Add("package %d %s %s %s %s %s", value.attributeID,
				value.user.name, text(value.user.realName),
				text(value.user.home), text(value.user.shell), groups);
		}
		case BPackageKit::B_PACKAGE_INFO_ENUM_COUNT:
			return _Add("package none");
		// The remaining ids are read through value.string; an id that keeps its value elsewhere
		// needs a case of its own.
		default:
			return _Add("package %d %s", value.attributeID,
				text(value.string));
	}
}


void
ContentRecorder::HandleErrorOccurred()
{
	// The callback returns nothing, so the status from _Add() is dropped here.
	_Add("error");
}


status_code
ContentRecorder::_Add(const char* format, ...)
{
	char line[512];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof(line), format, args);
	va_end(args);
	strlcat(line, "\n", sizeof(line));
	strlcat(fText, line, sizeof(fText));
	// The newline is taken off again because FailOn() lines are given without one. The match is on
	// the whole line, which is already recorded when the error is returned.
	line[strlen(line) - 1] = '\0';
	return fFailOn != NULL && strcmp(fFailOn, line) == 0
		? STATUS_IO_ERROR : STATUS_OK;
}
