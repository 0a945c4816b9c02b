#ifndef KELVO_UTIL_KMESSAGE_H
#define KELVO_UTIL_KMESSAGE_H

// Flat, typed name/value message buffer. The kernel reads a byte copy of
// its content, so the buffer layout is a fixed format.

#include <system/defs.h>

namespace BPrivate {

class KMessage {
public:
	KMessage();
	~KMessage();

	const void* Buffer() const { return fBuffer; }
	int32 ContentSize() const { return fContentSize; }

private:
	void* fBuffer;
	int32 fContentSize;
};

}	// namespace BPrivate

using BPrivate::KMessage;

extern KMessage gBootVolume;

#endif
