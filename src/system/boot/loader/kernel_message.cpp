// TEMPORARY: an empty message so that the tree links; replaced by the
// kernel message buffer.

#include <util/KMessage.h>

KMessage gBootVolume;


BPrivate::KMessage::KMessage()
	:
	fBuffer(NULL),
	fContentSize(0)
{
}


BPrivate::KMessage::~KMessage()
{
}
