#ifndef KELVO_TEST_PACKAGE_RECORDER_H
#define KELVO_TEST_PACKAGE_RECORDER_H

// What the package reader tells its caller, as text the tests compare: the
// messages of the error output, and one line per content-handler call.

#include <package/kpkg/ErrorOutput.h>
#include <package/kpkg/PackageContentHandler.h>

#include "package_writer.h"

class MessageRecorder : public BErrorOutput {
public:
	virtual void PrintErrorVarArgs(const char* format, va_list args);

	const char* Text() const { return fText; }
	void Clear() { fText[0] = '\0'; fLength = 0; }

private:
	char fText[4096] = "";
	size_t fLength = 0;
};


// Lines: "entry PATH MODE", "attribute PATH NAME TYPE", "done PATH",
// "package N VALUE" and "error". A call named in FailOn() fails with
// STATUS_IO_ERROR.
class ContentRecorder : public BPackageContentHandler {
public:
	virtual status_code HandleEntry(BPackageEntry* entry);
	virtual status_code HandleEntryAttribute(BPackageEntry* entry,
		BPackageEntryAttribute* attribute);
	virtual status_code HandleEntryDone(BPackageEntry* entry);
	virtual status_code HandlePackageAttribute(
		const BPackageInfoAttributeValue& value);
	virtual void HandleErrorOccurred();

	void FailOn(const char* line) { fFailOn = line; }
	const char* Text() const { return fText; }

	// the last entry done, as a copy
	BPackageData lastData;
	uint32 lastMode = 0;
	BPackageTime lastModifiedTime = {};

private:
	status_code _Add(const char* format, ...)
		__attribute__((format(printf, 2, 3)));

	char fText[16384] = "";
	size_t fLength = 0;
	const char* fFailOn = NULL;
};

#endif
