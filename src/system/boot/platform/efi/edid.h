#ifndef KELVO_EFI_EDID_H
#define KELVO_EFI_EDID_H

// Decoding of the monitor's raw EDID blocks, as the firmware hands them
// over, into the record the kernel receives.

#include <boot/decoded_edid.h>

// Decodes the base block and the extension blocks it announces, reading
// only the size bytes the firmware reports: STATUS_OK, or STATUS_BAD_DATA
// when not even the base block is there. Extension blocks announced beyond
// the size are left out; the announced count is kept as it stands.
status_code edid_decode(decoded_edid* info, const void* raw, size_t size);

// The element decoders: a two-byte standard timing, an 18-byte detailed
// timing descriptor, and the text of an 18-byte string descriptor.
void decode_std_timing(edid_std_timing* out, const uint8* raw);
void decode_detailed_timing(edid_detailed_timing* out, const uint8* raw);
void copy_str(char* out, const uint8* raw);

#endif
