// Kernel message buffers: read as the loader reads a message it is handed,
// every field and every element visited.

#include <util/KMessage.h>

#include "fuzz_target.h"


void
FuzzOneInput(const uint8* data, size_t size)
{
	KMessage message;
	if (message.SetTo(data, (int32)(size > 0x7fffffff ? 0x7fffffff : size))
			!= STATUS_OK) {
		return;
	}
	KMessageField field;
	while (message.GetNextField(&field) == STATUS_OK) {
		int32 count = field.CountElements();
		for (int32 i = 0; i < count; i++) {
			int32 elementSize;
			field.ElementAt(i, &elementSize);
		}
		KMessageField found;
		message.FindField(field.Name(), &found);
	}
}
