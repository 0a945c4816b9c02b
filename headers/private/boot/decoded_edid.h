/*
 * Fixes the byte layout of the decoded monitor record and lets the compiler prove it. Base block
 * data comes first, then the four descriptors, then what the CEA and DisplayID extensions add. The
 * arrays have fixed sizes, so the record holds no pointers and can be copied as plain bytes. A
 * change to a field's size or place breaks the assertions at the end of the header.
 */
#ifndef KELVO_BOOT_DECODED_EDID_H
#define KELVO_BOOT_DECODED_EDID_H

// The monitor's EDID as the kernel receives it (kernel_args.edid_data): a
// fixed record decoded from the raw base block and its extension blocks.
// The layout is a contract with the kernel's graphics drivers; unnamed
// bytes are padding and stay zero.

#include <system/defs.h>

#define EDID_BLOCK_SIZE 128
#define EDID_STRING_LENGTH 13
#define EDID_DESCRIPTOR_COUNT 4
#define EDID_STD_TIMING_COUNT 8
#define EDID_DESCRIPTOR_STD_TIMING_COUNT 6
#define EDID_CEA_DETAILED_TIMING_COUNT 6
#define EDID_CEA_DATA_BLOCK_COUNT 8
#define EDID_CEA_DATA_BLOCK_SIZE 128

// descriptor entry types
#define EDID_DESCRIPTOR_NONE 0
// Both this and 0 are the record's own values; the types from 0xfa to 0xff are the tags that the
// raw descriptors carry.
#define EDID_DESCRIPTOR_TIMING 1
#define EDID_DESCRIPTOR_COLOR_POINTS 0xfb
#define EDID_DESCRIPTOR_STD_TIMINGS 0xfa
#define EDID_DESCRIPTOR_MONITOR_NAME 0xfc
#define EDID_DESCRIPTOR_RANGE_LIMITS 0xfd
#define EDID_DESCRIPTOR_TEXT 0xfe
#define EDID_DESCRIPTOR_SERIAL_NUMBER 0xff

// the chromaticity values, 10 bits each, in their order in the record
enum {
	// The order makes the count come out as 8, which sizes the chromaticity array to 16 bytes.
	EDID_RED_X, EDID_RED_Y, EDID_GREEN_X, EDID_GREEN_Y, EDID_BLUE_X,
	EDID_BLUE_Y, EDID_WHITE_X, EDID_WHITE_Y, EDID_CHROMATICITY_COUNT
};

// extension block tags
#define EDID_EXTENSION_CEA 2
#define EDID_EXTENSION_DISPLAY_ID 0x70

struct edid_std_timing {
	uint16 h_size;
	uint16 v_size;
	uint16 id;
	uint8 ratio;
	uint8 refresh;
} KELVO_PACKED;

// Thirteen 16-bit fields and two bytes give 28 bytes. The same record serves the base block's
// descriptors and the CEA timings.
struct edid_detailed_timing {
	uint16 pixel_clock;
	uint16 h_active;
	uint16 h_blank;
	uint16 v_active;
	uint16 v_blank;
	uint16 h_sync_off;
	uint16 h_sync_width;
	uint16 v_sync_off;
	uint16 v_sync_width;
	uint16 h_size;
	uint16 v_size;
	uint16 h_border;
	uint16 v_border;
	uint8 flags;
	uint8 reserved;
} KELVO_PACKED;

struct edid_monitor_range {
	uint8 min_v;
	uint8 max_v;
	uint8 min_h;
	uint8 max_h;
	uint8 max_clock;
} KELVO_PACKED;

struct edid_white_point {
	uint8 index;
	uint8 reserved;
	uint16 x;
	uint16 y;
	uint8 gamma;
	uint8 reserved_after_gamma;
} KELVO_PACKED;

struct edid_descriptor {
	// Tells which member of data applies: 0xfd goes with monitor_range, 0xfa with std_timings, 1
	// with detailed_timing, and the name, text and serial number types with string. Check it
	// before reading data.
	uint8 type;
	uint8 reserved;
	union {
		// One byte more than the 13 characters of a raw descriptor, for the terminating NUL.
		char string[EDID_STRING_LENGTH + 1];
		edid_monitor_range monitor_range;
		edid_white_point white_points[2];
		edid_std_timing std_timings[EDID_DESCRIPTOR_STD_TIMING_COUNT];
		edid_detailed_timing detailed_timing;
		// Sets the size of the union at 48 bytes, the same as six standard timings of 8, so each
		// entry takes 50 bytes whatever its type.
		uint8 raw[48];
	} data;
} KELVO_PACKED;

struct decoded_edid {
	// Three letters and the terminating NUL.
	char manufacturer[4];
	uint16 product_code;
	uint8 reserved_after_product[2];
	uint32 serial_number;
	uint8 week;
	uint8 reserved_after_week;
	uint16 year;
	uint8 version;
	uint8 revision;

	// Decides which of the following fields mean something: signal level, setup and sync flags
	// belong to analog inputs, colour depth and interface to digital ones.
	uint8 digital_input;
	uint8 analog_signal_level;
	uint8 blank_to_black_setup;
	uint8 separate_sync;
	uint8 composite_sync;
	uint8 sync_on_green;
	uint8 vsync_serration;
	uint8 bits_per_color;
	uint8 digital_interface;
	uint8 h_size;
	uint8 v_size;
	uint8 gamma;
	uint8 feature_support;
	uint8 reserved_after_features;

	// Ten-bit fractions of 1024, so each value is at most 1023: 655 stands for about 0.640.
	uint16 chromaticity[EDID_CHROMATICITY_COUNT];

	uint16 established_timing;
	uint8 manufacturer_timing;
	uint8 reserved_after_timings;

	edid_std_timing std_timing[EDID_STD_TIMING_COUNT];
	edid_descriptor descriptors[EDID_DESCRIPTOR_COUNT];
	uint8 num_extension_blocks;
	uint8 reserved_after_extensions;

	uint8 cea_tag;
	uint8 cea_revision;
	uint8 cea_native_timings;
	uint8 cea_ycbcr422;
	uint8 cea_ycbcr444;
	uint8 cea_basic_audio;
	uint8 cea_underscan;
	uint8 reserved_after_cea_flags;
	edid_detailed_timing cea_detailed_timings[EDID_CEA_DETAILED_TIMING_COUNT];
	// At most 8, the number of slots in cea_data_blocks; a reader stops at this count.
	uint8 cea_num_data_blocks;
	uint8 cea_data_blocks[EDID_CEA_DATA_BLOCK_COUNT][EDID_CEA_DATA_BLOCK_SIZE];
	uint8 reserved_after_data_blocks;

	uint8 display_id_tag;
	uint8 display_id_version;
	uint8 display_id_extension_count;
	uint8 reserved_after_display_id;
} KELVO_PACKED;

// The field name and the offset also become text, so a shifted field stops the build with a
// message such as "decoded_edid.year is not at 0x00e".
#define DECODED_EDID_CHECK_OFFSET(field, offset) \
	static_assert(__builtin_offsetof(decoded_edid, field) == offset, \
		"decoded_edid." #field " is not at " #offset)

DECODED_EDID_CHECK_OFFSET(product_code, 0x004);
DECODED_EDID_CHECK_OFFSET(serial_number, 0x008);
DECODED_EDID_CHECK_OFFSET(week, 0x00c);
DECODED_EDID_CHECK_OFFSET(year, 0x00e);
DECODED_EDID_CHECK_OFFSET(version, 0x010);
DECODED_EDID_CHECK_OFFSET(digital_input, 0x012);
DECODED_EDID_CHECK_OFFSET(vsync_serration, 0x018);
DECODED_EDID_CHECK_OFFSET(bits_per_color, 0x019);
DECODED_EDID_CHECK_OFFSET(feature_support, 0x01e);
DECODED_EDID_CHECK_OFFSET(chromaticity, 0x020);
DECODED_EDID_CHECK_OFFSET(established_timing, 0x030);
DECODED_EDID_CHECK_OFFSET(manufacturer_timing, 0x032);
DECODED_EDID_CHECK_OFFSET(std_timing, 0x034);
DECODED_EDID_CHECK_OFFSET(descriptors, 0x074);
// Follows from the descriptors: 0x074 plus 4 * 50 bytes is 0x13c.
DECODED_EDID_CHECK_OFFSET(num_extension_blocks, 0x13c);
DECODED_EDID_CHECK_OFFSET(cea_tag, 0x13e);
DECODED_EDID_CHECK_OFFSET(cea_native_timings, 0x140);
DECODED_EDID_CHECK_OFFSET(cea_underscan, 0x144);
DECODED_EDID_CHECK_OFFSET(cea_detailed_timings, 0x146);
DECODED_EDID_CHECK_OFFSET(cea_num_data_blocks, 0x1ee);
// An odd offset, which is fine because the data blocks are plain bytes.
DECODED_EDID_CHECK_OFFSET(cea_data_blocks, 0x1ef);
// The data blocks end at 0x1ef + 8 * 128 = 0x5ef, and one reserved byte brings the next field to
// 0x5f0.
DECODED_EDID_CHECK_OFFSET(display_id_tag, 0x5f0);
DECODED_EDID_CHECK_OFFSET(display_id_extension_count, 0x5f2);
static_assert(sizeof(decoded_edid) == 1524, "decoded_edid is 1524 bytes");
static_assert(sizeof(edid_std_timing) == 8, "standard timing is 8 bytes");
static_assert(sizeof(edid_detailed_timing) == 28,
	"detailed timing is 28 bytes");
static_assert(sizeof(edid_descriptor) == 50, "descriptor entry is 50 bytes");
static_assert(__builtin_offsetof(edid_white_point, x) == 2
	&& __builtin_offsetof(edid_white_point, y) == 4
	&& __builtin_offsetof(edid_white_point, gamma) == 6
	&& sizeof(edid_white_point) == 8, "colour point layout");

#endif
