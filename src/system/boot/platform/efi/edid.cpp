// The monitor's EDID decoded into the kernel's record. The raw blocks come
// from the monitor through the firmware: every length they claim is held
// against the block, and every count against the record's slots.

#include "edid.h"

#include <string.h>

#include <boot/platform.h>


// Fills one decoded_edid record from a monitor's raw EDID bytes. edid_decode clears the record,
// decodes the base block and then walks the extension blocks that are both announced and present.
// Base and CEA blocks share the timing decoders, which take a pointer to their element's first
// byte and check no length, so callers must keep the offsets inside the block.
static const size_t kDescriptorSize = 18;
static const size_t kDescriptorStart = 54;
static const size_t kStdTimingStart = 38;
static const size_t kCEADataBlockStart = 4;


static uint16
read_le16(const uint8* raw)
{
	return raw[0] | (raw[1] << 8);
}


// Width is stored in steps of 8 from 248, and height follows from the ratio code. Bytes 0xd1 0xc0
// give 209 * 8 + 248 = 1920, ratio 3, so 1080 lines, and 0 + 60 Hz.
void
decode_std_timing(edid_std_timing* out, const uint8* raw)
{
	out->h_size = raw[0] * 8 + 248;
	out->ratio = raw[1] >> 6;
	switch (out->ratio) {
		case 0:
			out->v_size = out->h_size;
			break;
		case 1:
			out->v_size = out->h_size * 3 / 4;
			break;
		case 2:
			out->v_size = out->h_size * 4 / 5;
			break;
		default:
			out->v_size = out->h_size * 9 / 16;
			break;
	}
	out->id = read_le16(raw);
	out->refresh = (raw[1] & 0x3f) + 60;
}


void
decode_detailed_timing(edid_detailed_timing* out, const uint8* raw)
{
	out->pixel_clock = read_le16(raw);
	// Each 12-bit value takes its top four bits from a shared byte: raw[2] = 0x80 with raw[4] =
	// 0x70 gives 0x780, 1920 pixels.
	out->h_active = (raw[4] >> 4) << 8 | raw[2];
	out->h_blank = (raw[4] & 0xf) << 8 | raw[3];
	out->v_active = (raw[7] >> 4) << 8 | raw[5];
	out->v_blank = (raw[7] & 0xf) << 8 | raw[6];
	out->h_sync_off = (raw[11] >> 6) << 8 | raw[8];
	out->h_sync_width = ((raw[11] >> 4) & 3) << 8 | raw[9];
	// The vertical sync values have only six bits, four from raw[10] and two from raw[11]; 0x45
	// and 0 give offset 4 and width 5.
	out->v_sync_off = ((raw[11] >> 2) & 3) << 4 | raw[10] >> 4;
	out->v_sync_width = (raw[11] & 3) << 4 | (raw[10] & 0xf);
	out->h_size = (raw[14] >> 4) << 8 | raw[12];
	out->v_size = (raw[14] & 0xf) << 8 | raw[13];
	out->h_border = raw[15];
	out->v_border = raw[16];
	uint8 flags = raw[17];
	// The fields end up one bit lower than in the raw byte, and bit 0 is dropped: 0x1e becomes
	// 0x0f.
	out->flags = ((flags >> 7) & 1) << 6 | ((flags >> 5) & 3) << 4
		| ((flags >> 3) & 3) << 2 | ((flags >> 1) & 3);
}


// The text starts at byte 5 and ends at the first byte outside printable ASCII, such as the
// closing newline. Trailing blanks are cut, so an all-blank text becomes empty. A full-length text
// puts the terminator at out[EDID_STRING_LENGTH], so out needs one byte more than that.
void
copy_str(char* out, const uint8* raw)
{
	size_t length = 0;
	for (; length < EDID_STRING_LENGTH; length++) {
		uint8 c = raw[5 + length];
		if (c < 0x20 || c > 0x7e)
			break;
		out[length] = c;
	}
	while (length > 0 && out[length - 1] == ' ')
		length--;
	out[length] = '\0';
}


static void
decode_color_point(edid_white_point* out, const uint8* raw)
{
	out->index = raw[0];
	out->x = raw[2] << 2 | ((raw[1] >> 2) & 3);
	out->y = raw[3] << 2 | (raw[1] & 3);
	out->gamma = raw[4];
}


static void
decode_monitor_descriptor(edid_descriptor* out, const uint8* raw)
{
	out->type = raw[3];
	switch (out->type) {
		case EDID_DESCRIPTOR_SERIAL_NUMBER:
		case EDID_DESCRIPTOR_TEXT:
		case EDID_DESCRIPTOR_MONITOR_NAME:
			copy_str(out->data.string, raw);
			break;
		case EDID_DESCRIPTOR_RANGE_LIMITS:
			out->data.monitor_range.min_v = raw[5];
			out->data.monitor_range.max_v = raw[6];
			out->data.monitor_range.min_h = raw[7];
			out->data.monitor_range.max_h = raw[8];
			out->data.monitor_range.max_clock = raw[9];
			break;
		case EDID_DESCRIPTOR_COLOR_POINTS:
			decode_color_point(&out->data.white_points[0], raw + 5);
			decode_color_point(&out->data.white_points[1], raw + 10);
			break;
		case EDID_DESCRIPTOR_STD_TIMINGS:
			for (int i = 0; i < EDID_DESCRIPTOR_STD_TIMING_COUNT; i++)
				decode_std_timing(&out->data.std_timings[i], raw + 5 + 2 * i);
			break;
	}
}


static void
decode_descriptor(edid_descriptor* out, const uint8* raw, bool monitorTypes)
{
	// A zero pixel clock marks a monitor descriptor. So do zero raw[2] and raw[4], which as a
	// timing would mean no active pixels.
	bool monitor = (raw[0] == 0 && raw[1] == 0) || (raw[2] == 0 && raw[4] == 0);
	if (monitorTypes && monitor) {
		decode_monitor_descriptor(out, raw);
		return;
	}
	// A slot without a clock stays as edid_decode cleared it.
	if (read_le16(raw) == 0)
		return;
	out->type = EDID_DESCRIPTOR_TIMING;
	decode_detailed_timing(&out->data.detailed_timing, raw);
}


// Bytes 25 and 26 pack the low two bits of four values each, first value topmost; the high eight
// bits follow from byte 27. With block[25] = 0xee and block[27] = 0xa3, value 0 is 163 * 4 + 3 =
// 655.
static void
decode_chromaticity(decoded_edid* info, const uint8* block)
{
	for (int i = 0; i < EDID_CHROMATICITY_COUNT; i++) {
		uint8 low = block[25 + i / 4] >> (6 - 2 * (i % 4));
		info->chromaticity[i] = block[27 + i] << 2 | (low & 3);
	}
}


static void
decode_display(decoded_edid* info, uint8 input)
{
	info->digital_input = input >> 7;
	if (info->digital_input) {
		uint8 depth = (input >> 4) & 7;
		// Depth codes 1 to 6 mean 6 to 16 bits in steps of two; 0 and 7 are stored as 0.
		info->bits_per_color = depth >= 1 && depth <= 6 ? 2 * depth + 4 : 0;
		info->digital_interface = input & 0xf;
		return;
	}
	info->analog_signal_level = (input >> 5) & 3;
	info->blank_to_black_setup = (input >> 4) & 1;
	info->separate_sync = (input >> 3) & 1;
	info->composite_sync = (input >> 2) & 1;
	info->sync_on_green = (input >> 1) & 1;
	info->vsync_serration = input & 1;
}


static void
decode_base_block(decoded_edid* info, const uint8* block)
{
	// Three letters of five bits each, with 1 for 'A', span two bytes: 0x04 0x43 splits into 1, 2,
	// 3 and gives "ABC".
	info->manufacturer[0] = ((block[8] >> 2) & 0x1f) + 0x40;
	info->manufacturer[1] = (((block[8] & 3) << 3) | (block[9] >> 5)) + 0x40;
	info->manufacturer[2] = (block[9] & 0x1f) + 0x40;
	info->manufacturer[3] = '\0';
	info->product_code = read_le16(block + 10);
	// The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
	info->serial_number = block[12] | block[13] << 8 | block[14] << 16
		| (uint32)block[15] << 24;
	info->week = block[16];
	info->year = block[17] + 1990;
	info->version = block[18];
	info->revision = block[19];
	decode_display(info, block[20]);
	info->h_size = block[21];
	info->v_size = block[22];
	info->gamma = block[23];
	info->feature_support = block[24];
	decode_chromaticity(info, block);
	info->established_timing = read_le16(block + 35);
	info->manufacturer_timing = block[37];
	for (int i = 0; i < EDID_STD_TIMING_COUNT; i++)
		decode_std_timing(&info->std_timing[i], block + kStdTimingStart + 2 * i);

	// Otherwise every descriptor slot is taken as a detailed timing.
	bool monitorTypes = info->version == 1 && info->revision != 0;
	for (int i = 0; i < EDID_DESCRIPTOR_COUNT; i++) {
		decode_descriptor(&info->descriptors[i],
			block + kDescriptorStart + kDescriptorSize * i, monitorTypes);
	}
	info->num_extension_blocks = block[126];
}


// Data blocks lie from byte 4 up to the detailed timings, and within the
// block however far the offset of the timings points; one that would reach
// past the block ends the list, and those beyond the record's slots are
// dropped.
static void
decode_cea_data_blocks(decoded_edid* info, const uint8* block)
{
	info->cea_num_data_blocks = 0;
	size_t end = block[2] < EDID_BLOCK_SIZE ? block[2] : EDID_BLOCK_SIZE;
	for (size_t offset = kCEADataBlockStart; offset < end;) {
		// The low five bits count the payload without its header byte, so a header of 0x23 spans 4
		// bytes. The length is at least 1, which guarantees that the loop advances.
		size_t length = (block[offset] & 0x1f) + 1;
		if (offset + length > EDID_BLOCK_SIZE) {
			dprintf("edid: CEA data block at %u runs past the block\n",
				(unsigned)offset);
			return;
		}
		if (info->cea_num_data_blocks == EDID_CEA_DATA_BLOCK_COUNT) {
			dprintf("edid: more than %d CEA data blocks, the rest dropped\n",
				EDID_CEA_DATA_BLOCK_COUNT);
			return;
		}
		memcpy(info->cea_data_blocks[info->cea_num_data_blocks++],
			block + offset, length);
		offset += length;
	}
}


static void
decode_cea_block(decoded_edid* info, const uint8* block)
{
	info->cea_tag = block[0];
	info->cea_revision = block[1];
	info->cea_native_timings = block[3] & 0xf;
	info->cea_ycbcr422 = (block[3] >> 4) & 1;
	info->cea_ycbcr444 = (block[3] >> 5) & 1;
	info->cea_basic_audio = (block[3] >> 6) & 1;
	info->cea_underscan = block[3] >> 7;

	// a later CEA block replaces what an earlier one left in the slots
	memset(info->cea_data_blocks, 0, sizeof(info->cea_data_blocks));
	memset(info->cea_detailed_timings, 0, sizeof(info->cea_detailed_timings));
	decode_cea_data_blocks(info, block);

	size_t offset = block[2];
	// Only timings that lie wholly within the block are read: in 128 bytes, an offset of 74 leaves
	// room for three, and 111 for none.
	for (int i = 0; i < EDID_CEA_DETAILED_TIMING_COUNT
			&& offset + kDescriptorSize <= EDID_BLOCK_SIZE; i++) {
		decode_detailed_timing(&info->cea_detailed_timings[i], block + offset);
		offset += kDescriptorSize;
	}
}


static void
decode_extension_block(decoded_edid* info, const uint8* block)
{
	switch (block[0]) {
		case EDID_EXTENSION_CEA:
			decode_cea_block(info, block);
			break;
		case EDID_EXTENSION_DISPLAY_ID:
			info->display_id_tag = block[0];
			info->display_id_version = block[1];
			info->display_id_extension_count = block[4];
			break;
	}
}


status_code
edid_decode(decoded_edid* info, const void* raw, size_t size)
{
	// Cleared before the size check, so a failed call leaves zeros, and the decoders can skip
	// fields that do not apply.
	memset(info, 0, sizeof(*info));
	if (size < EDID_BLOCK_SIZE) {
		dprintf("edid: %u bytes are no EDID block\n", (unsigned)size);
		return STATUS_BAD_DATA;
	}

	const uint8* blocks = (const uint8*)raw;
	decode_base_block(info, blocks);

	// The check above keeps this from wrapping below zero. A partial block at the end is not
	// counted: 300 bytes hold one extension.
	size_t available = size / EDID_BLOCK_SIZE - 1;
	if (info->num_extension_blocks > available) {
		dprintf("edid: %u extension blocks announced, %u present\n",
			info->num_extension_blocks, (unsigned)available);
	}
	for (size_t n = 1; n <= info->num_extension_blocks && n <= available; n++)
		decode_extension_block(info, blocks + EDID_BLOCK_SIZE * n);
	return STATUS_OK;
}
