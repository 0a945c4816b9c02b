// EDID blocks as the firmware hands them over, of the input's size: decoded
// into a record that ends where its fenced block ends, so that a write past
// the record faults as a read past the input does.

#include <stdlib.h>

#include <efi/edid.h>

#include "fuzz_target.h"

namespace {

// the fenced heap rounds blocks up to 16 bytes
const size_t kBlockSize = ROUNDUP(sizeof(decoded_edid), 16);

}	// namespace


void
FuzzOneInput(const uint8* data, size_t size)
{
	uint8* block = (uint8*)malloc(kBlockSize);
	if (block == NULL)
		return;
	decoded_edid* info
		= (decoded_edid*)(block + kBlockSize - sizeof(decoded_edid));
	edid_decode(info, data, size);
	free(block);
}
