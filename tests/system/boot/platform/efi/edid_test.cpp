// EDID decoding: hand-made blocks for each field rule, damaged blocks whose
// lengths and counts claim more than there is, and the blocks QEMU's VGA
// device presents (dumped before the test runs; see CMakeLists.txt).

#include <string.h>

#include <efi/edid.h>
#include <host/process.h>

#include "test.h"


// Checks edid_decode against blocks built byte by byte, and against two files captured from QEMU.
// make_base_block supplies a block that decodes successfully; the hand-made tests change the bytes
// they are about, decode into a decoded_edid and compare its fields. The extension tests put
// make_cea_block's output behind the base block in a TwoBlocks buffer and vary the size handed to
// the decoder. The tests share no mutable state, so their order does not matter.
static const uint8 kHeader[8] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};

// A version 1.4 base block with a 1920x1080 detailed timing first, a
// monitor name and range limits, and the extension count given.
static void
make_base_block(uint8* block, uint8 extensions)
{
	// Bytes not set below stay 0: the fourth descriptor at byte 108 is empty, and the check sum in
	// byte 127 is not computed, so tests may change bytes without adjusting it.
	memset(block, 0, EDID_BLOCK_SIZE);
	memcpy(block, kHeader, sizeof(kHeader));
	// Three letters of five bits each, high byte first, with 1 for 'A': 0x0443 is 00001 00010
	// 00011, "ABC". The product code and serial number after it are little-endian, so 0x34 0x12
	// reads back as 0x1234.
	block[8] = 0x04;
	block[9] = 0x43;
	block[10] = 0x34;
	block[11] = 0x12;
	block[12] = 0x78;
	block[15] = 0x9a;
	block[16] = 12;
	// Years count from 1990, so 30 gives 2020.
	block[17] = 30;
	block[18] = 1;
	block[19] = 4;
	// Bit 7 announces a digital input, bits 6-4 hold 2 for 8 bits per color, and the low four bits
	// hold interface 5.
	block[20] = 0xa5;
	// Eight standard timings of two bytes fill bytes 38 to 53; 0x01 0x01 is the pair EDID uses for
	// an unused entry.
	for (int i = 0; i < 8; i++)
		block[38 + 2 * i] = block[39 + 2 * i] = 1;
	// Sizes keep their high bits in shared bytes: byte 4, 0x71, completes the width to 0x780 =
	// 1920 and the blanking to 0x118 = 280. The clock 0x3a02 = 14850 counts 10 kHz units, 148.5
	// MHz.
	static const uint8 kTiming[18] = {0x02, 0x3a, 0x80, 0x18, 0x71, 0x38,
		0x2d, 0x40, 0x58, 0x2c, 0x45, 0x00, 0x40, 0x84, 0x63, 0x00, 0x00,
		0x1e};
	memcpy(block + 54, kTiming, sizeof(kTiming));
	// A zero pixel clock in bytes 0 and 1 sets a monitor descriptor apart from a timing. Byte 3 is
	// the tag, and the text has 13 bytes from byte 5, here 12 characters and the newline.
	static const uint8 kName[18] = {0, 0, 0, 0xfc, 0, 'T', 'e', 's', 't', ' ',
		'S', 'c', 'r', 'e', 'e', 'n', '1', '\n'};
	memcpy(block + 72, kName, sizeof(kName));
	// Minimum and maximum vertical rate, the same for horizontal, then the maximum clock in units
	// of 10 MHz: 17 means 170 MHz.
	static const uint8 kRange[18] = {0, 0, 0, 0xfd, 0, 50, 75, 30, 83, 17};
	memcpy(block + 90, kRange, sizeof(kRange));
	block[126] = extensions;
}


TEST(EDID, BaseBlockFields)
{
	uint8 raw[EDID_BLOCK_SIZE];
	make_base_block(raw, 0);
	// chromaticity: red x high 0xa0, low bits 0b10 from byte 25 bits 7-6
	raw[25] = 0x80;
	raw[27] = 0xa0;
	// White y takes its low bits from bits 1-0 of this byte and its high eight from byte 34: 0x50
	// << 2 | 1 = 321.
	raw[26] = 0x01;
	raw[34] = 0x50;
	raw[35] = 0x21;
	raw[36] = 0x08;
	// Width is (0xd1 + 31) * 8 = 1920. The top two bits of 0xc0 select ratio 3, 16:9, hence 1080
	// lines; its low six bits are 0, added to 60 Hz.
	raw[38] = 0xd1;
	raw[39] = 0xc0;
	decoded_edid info;
	ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
	EXPECT_STREQ(info.manufacturer, "ABC");
	EXPECT_EQ(info.product_code, 0x1234);
	EXPECT_EQ(info.serial_number, 0x9a000078U);
	EXPECT_EQ(info.week, 12);
	EXPECT_EQ(info.year, 2020);
	EXPECT_EQ(info.digital_input, 1);
	EXPECT_EQ(info.bits_per_color, 8);
	EXPECT_EQ(info.digital_interface, 5);
	EXPECT_EQ(info.sync_on_green, 0);
	EXPECT_EQ(info.chromaticity[EDID_RED_X], 0xa0 << 2 | 2);
	EXPECT_EQ(info.chromaticity[EDID_WHITE_Y], 0x50 << 2 | 1);
	EXPECT_EQ(info.established_timing, 0x0821);
	EXPECT_EQ(info.std_timing[0].h_size, 1920);
	EXPECT_EQ(info.std_timing[0].v_size, 1080);
	EXPECT_EQ(info.std_timing[0].refresh, 60);
	EXPECT_EQ(info.std_timing[0].ratio, 3);
	EXPECT_EQ(info.std_timing[0].id, 0xc0d1);
	// unused entries are decoded too
	EXPECT_EQ(info.std_timing[1].h_size, 256);
	// The filler pair goes through the same formulas: (1 + 31) * 8 = 256 and 1 + 60 = 61.
	EXPECT_EQ(info.std_timing[1].refresh, 61);

	EXPECT_EQ(info.descriptors[0].type, EDID_DESCRIPTOR_TIMING);
	const edid_detailed_timing& timing = info.descriptors[0].data.detailed_timing;
	EXPECT_EQ(timing.pixel_clock, 14850);
	EXPECT_EQ(timing.h_active, 1920);
	EXPECT_EQ(timing.h_blank, 280);
	EXPECT_EQ(timing.v_active, 1080);
	EXPECT_EQ(timing.v_blank, 45);
	EXPECT_EQ(timing.h_sync_off, 88);
	EXPECT_EQ(timing.h_sync_width, 44);
	EXPECT_EQ(timing.v_sync_off, 4);
	EXPECT_EQ(timing.v_sync_width, 5);
	EXPECT_EQ(timing.h_size, 0x640);
	EXPECT_EQ(timing.v_size, 0x384);
	// Both two-bit fields of 0x1e, bits 4-3 and bits 2-1, hold 3; the record has them moved down
	// by one bit.
	EXPECT_EQ(timing.flags, 3 << 2 | 3);
	EXPECT_EQ(info.descriptors[1].type, EDID_DESCRIPTOR_MONITOR_NAME);
	EXPECT_STREQ(info.descriptors[1].data.string, "Test Screen1");
	EXPECT_EQ(info.descriptors[2].type, EDID_DESCRIPTOR_RANGE_LIMITS);
	EXPECT_EQ(info.descriptors[2].data.monitor_range.max_v, 75);
	EXPECT_EQ(info.descriptors[2].data.monitor_range.max_clock, 17);
	EXPECT_EQ(info.descriptors[3].type, EDID_DESCRIPTOR_NONE);
}


// Byte 20 is read for the input kind it announces only.
TEST(EDID, InputKinds)
{
	// Digital depth is 4 + 2 * n for n in bits 6-4: 1 gives 6, 2 gives 8, 6 gives 16, while the
	// reserved 7 gives 0. In the analog 0x6f, bits 6-5 are the level, bit 3 separate sync and bit
	// 0 serration; its low bits must not leak into the digital interface field.
	static const struct {
		uint8 input;
		uint8 digital, bits, interface, level, separate, serration;
	} kCases[] = {
		{0x80 | 0x20 | 0x02, 1, 8, 2, 0, 0, 0},
		{0x80 | 0x70, 1, 0, 0, 0, 0, 0},
		{0x80 | 0x10, 1, 6, 0, 0, 0, 0},
		{0x80 | 0x60, 1, 16, 0, 0, 0, 0},
		{0x6f, 0, 0, 0, 3, 1, 1},
		{0x20, 0, 0, 0, 1, 0, 0},
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("input 0x%02x", kCases[i].input);
		uint8 raw[EDID_BLOCK_SIZE];
		make_base_block(raw, 0);
		raw[20] = kCases[i].input;
		decoded_edid info;
		ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
		EXPECT_EQ(info.digital_input, kCases[i].digital);
		EXPECT_EQ(info.bits_per_color, kCases[i].bits);
		EXPECT_EQ(info.digital_interface, kCases[i].interface);
		EXPECT_EQ(info.analog_signal_level, kCases[i].level);
		EXPECT_EQ(info.separate_sync, kCases[i].separate);
		EXPECT_EQ(info.vsync_serration, kCases[i].serration);
	}
}


// Monitor descriptors, by the tag in their byte 3.
TEST(EDID, MonitorDescriptors)
{
	// Text may fill all 13 bytes without a newline, so the decoded string needs room for a
	// terminator beyond them. The "hi" case has a space before 0x80: trailing spaces go after the
	// cut, not before it. In the last case bytes 0 and 1 are non-zero, yet the entry must not
	// become a timing.
	static const struct {
		const char* what;
		uint8 raw[18];
		uint8 type;
		const char* text;
	} kCases[] = {
		{"name ended by a newline",
			{0, 0, 0, 0xfc, 0, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I',
				'J', 'K', 'L', '\n'}, 0xfc, "ABCDEFGHIJKL"},
		{"name padded with spaces",
			{0, 0, 0, 0xfc, 0, 'W', 'i', 'd', 'e', ' ', ' ', ' ', ' ', ' ',
				' ', ' ', ' ', ' '}, 0xfc, "Wide"},
		{"serial of 13 characters",
			{0, 0, 0, 0xff, 0, '0', '1', '2', '3', '4', '5', '6', '7', '8',
				'9', 'a', 'b', 'c'}, 0xff, "0123456789abc"},
		{"text cut at a control byte",
			{0, 0, 0, 0xfe, 0, 'o', 'k', 0x01, 'x'}, 0xfe, "ok"},
		{"text cut at a byte above ASCII",
			{0, 0, 0, 0xfe, 0, 'h', 'i', ' ', 0x80, 'x'}, 0xfe, "hi"},
		{"monitor by bytes 2 and 4, unknown tag",
			{1, 2, 0, 0x10, 0, 'x'}, 0x10, ""},
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		uint8 raw[EDID_BLOCK_SIZE];
		make_base_block(raw, 0);
		// Byte 108 starts the fourth descriptor, which the template leaves empty.
		memcpy(raw + 108, kCases[i].raw, 18);
		decoded_edid info;
		ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
		EXPECT_EQ(info.descriptors[3].type, kCases[i].type);
		EXPECT_STREQ(info.descriptors[3].data.string, kCases[i].text);
	}
}


TEST(EDID, ColorPointsAndStandardTimingDescriptors)
{
	uint8 raw[EDID_BLOCK_SIZE];
	make_base_block(raw, 0);
	// Each point is five bytes: index, low bits, x, y, gamma. In 0x0e, bits 3-2 give x its 3 and
	// bits 1-0 give y its 2. Gamma is compared as the raw byte.
	static const uint8 kPoints[18] = {0, 0, 0, 0xfb, 0, 1, 0x0e, 0x50, 0x54,
		120, 2, 0x01, 0x40, 0x41, 100};
	memcpy(raw + 90, kPoints, sizeof(kPoints));
	// Six pairs fill bytes 5 to 16. 0x81 0x80 is 1280 wide at 5:4, so 1024 lines; 0xa9 0x40 is
	// 1600 at 4:3, so 1200.
	static const uint8 kTimings[18] = {0, 0, 0, 0xfa, 0, 0xd1, 0xc0, 0x81,
		0x80, 0xa9, 0x40, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0a};
	memcpy(raw + 108, kTimings, sizeof(kTimings));
	decoded_edid info;
	ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
	const edid_white_point* points = info.descriptors[2].data.white_points;
	EXPECT_EQ(info.descriptors[2].type, 0xfb);
	EXPECT_EQ(points[0].index, 1);
	EXPECT_EQ(points[0].x, 0x50 << 2 | 3);
	EXPECT_EQ(points[0].y, 0x54 << 2 | 2);
	EXPECT_EQ(points[0].gamma, 120);
	EXPECT_EQ(points[1].index, 2);
	EXPECT_EQ(points[1].x, 0x40 << 2);
	EXPECT_EQ(points[1].y, 0x41 << 2 | 1);
	EXPECT_EQ(points[1].gamma, 100);
	const edid_std_timing* timings = info.descriptors[3].data.std_timings;
	EXPECT_EQ(info.descriptors[3].type, 0xfa);
	EXPECT_EQ(timings[0].h_size, 1920);
	EXPECT_EQ(timings[1].v_size, 1024);
	EXPECT_EQ(timings[2].v_size, 1200);
	EXPECT_EQ(timings[5].h_size, 256);
}


// Revision 0 knows no monitor descriptors: a non-zero pixel clock is a
// detailed timing, anything else stays empty.
TEST(EDID, RevisionZeroDescriptors)
{
	uint8 raw[EDID_BLOCK_SIZE];
	make_base_block(raw, 0);
	raw[19] = 0;
	// The low clock byte alone makes the fourth entry a timing with clock 1. The template's name
	// and range entries have clock 0 and must come out empty.
	raw[108] = 0x01;
	raw[110] = 0x20;
	decoded_edid info;
	ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
	EXPECT_EQ(info.descriptors[0].type, EDID_DESCRIPTOR_TIMING);
	EXPECT_EQ(info.descriptors[1].type, EDID_DESCRIPTOR_NONE);
	EXPECT_EQ(info.descriptors[2].type, EDID_DESCRIPTOR_NONE);
	EXPECT_EQ(info.descriptors[3].type, EDID_DESCRIPTOR_TIMING);
	EXPECT_EQ(info.descriptors[3].data.detailed_timing.pixel_clock, 1);
	EXPECT_EQ(info.descriptors[3].data.detailed_timing.h_active, 0x20);
}


// Room for the base block and two extensions; Extension counts from 1, since index 0 is the base
// block. The data starts uninitialized, so a test must fill each block it lets the decoder read.
struct TwoBlocks {
	uint8 data[3 * EDID_BLOCK_SIZE];
	uint8* Extension(int n) { return data + EDID_BLOCK_SIZE * n; }
};


// Starts a CEA extension, revision 3, without data blocks or timings; the caller adds them from
// byte 4 and from timingOffset. An offset of 4 leaves no room for data blocks.
static void
make_cea_block(uint8* block, uint8 timingOffset, uint8 flags)
{
	memset(block, 0, EDID_BLOCK_SIZE);
	block[0] = EDID_EXTENSION_CEA;
	block[1] = 3;
	block[2] = timingOffset;
	block[3] = flags;
}


// Data blocks: lengths checked against the block, counts against the
// record's slots; detailed timings only while whole ones fit.
TEST(EDID, CEABlocks)
{
	// A timing takes 18 bytes of the 128. From byte 4 six fit, the last at 94 to 111; from byte
	// 110 one ends exactly at 128; from 111 it would end at 129. Twelve data blocks of 8 bytes end
	// at byte 100, leaving room for one timing.
	static const struct {
		const char* what;
		uint8 timingOffset;
		uint8 dataBlockLength;	// header byte value length, 0 = none
		int dataBlocks;			// how many of that length follow byte 4
		uint8 expectedBlocks;
		uint8 expectedTimings;
	} kCases[] = {
		{"timings from byte 4", 4, 0, 0, 0, 6},
		{"two data blocks", 4 + 2 * 4, 3, 2, 2, 6},
		// zero bytes before the timings are data blocks of one byte each
		{"timings from byte 110", 110, 0, 0, 8, 1},
		{"timings from byte 111 do not fit", 111, 0, 0, 8, 0},
		{"twelve data blocks, eight kept", 4 + 12 * 8, 7, 12, 8, 1},
		{"a data block past the block", 255, 31, 5, 3, 0},
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].what);
		TwoBlocks raw;
		make_base_block(raw.data, 1);
		uint8* cea = raw.Extension(1);
		// 0xf2 sets underscan in bit 7 and YCbCr 4:2:2 in bit 4, and counts 2 native timings in
		// the low four bits.
		make_cea_block(cea, kCases[i].timingOffset, 0xf2);
		size_t offset = 4;
		// The offset test keeps headers inside the block. With length 31 they land at 4, 36, 68
		// and 100; the fourth block would run to byte 131, so the decoder keeps three.
		for (int b = 0; b < kCases[i].dataBlocks
				&& offset < EDID_BLOCK_SIZE; b++) {
			cea[offset] = 0x40 | kCases[i].dataBlockLength;
			offset += kCases[i].dataBlockLength + 1;
		}
		for (size_t t = kCases[i].timingOffset; t + 18 <= EDID_BLOCK_SIZE;
				t += 18) {
			// A clock of 0x10 marks each whole timing, so the count below can tell decoded slots
			// from empty ones.
			cea[t] = 0x10;
		}
		decoded_edid info;
		ASSERT_EQ(edid_decode(&info, raw.data, 2 * EDID_BLOCK_SIZE),
			STATUS_OK);
		EXPECT_EQ(info.cea_tag, 2);
		EXPECT_EQ(info.cea_revision, 3);
		EXPECT_EQ(info.cea_native_timings, 2);
		EXPECT_EQ(info.cea_ycbcr422, 1);
		EXPECT_EQ(info.cea_underscan, 1);
		EXPECT_EQ(info.cea_num_data_blocks, kCases[i].expectedBlocks);
		if (kCases[i].expectedBlocks > 0) {
			// The record keeps the header byte with the payload, hence the 1 added to the length.
			EXPECT_MEMEQ(info.cea_data_blocks[0], cea + 4,
				kCases[i].dataBlockLength + 1u);
		}
		int timings = 0;
		for (int t = 0; t < EDID_CEA_DETAILED_TIMING_COUNT; t++)
			timings += info.cea_detailed_timings[t].pixel_clock == 0x10;
		EXPECT_EQ(timings, kCases[i].expectedTimings);
		EXPECT_EQ(info.reserved_after_data_blocks, 0);
		EXPECT_EQ(info.display_id_tag, 0);
	}
}


// The firmware's size bounds the extension blocks read; a later CEA block
// replaces an earlier one; DisplayID blocks are noted.
TEST(EDID, ExtensionBlocks)
{
	TwoBlocks raw;
	make_base_block(raw.data, 2);
	make_cea_block(raw.Extension(1), 4 + 3, 0x01);
	// Tag 2, length 2: with its header the data block takes bytes 4 to 6 and ends where the timing
	// offset 7 begins.
	raw.Extension(1)[4] = 0x42;
	make_cea_block(raw.Extension(2), 4, 0x02);
	decoded_edid info;

	// only the base block arrived: nothing of the extensions is read
	ASSERT_EQ(edid_decode(&info, raw.data, EDID_BLOCK_SIZE), STATUS_OK);
	// This is the count the base block announces, not the number of blocks read.
	EXPECT_EQ(info.num_extension_blocks, 2);
	EXPECT_EQ(info.cea_tag, 0);

	// the size rounds down to whole blocks
	ASSERT_EQ(edid_decode(&info, raw.data, 3 * EDID_BLOCK_SIZE - 1),
		STATUS_OK);
	EXPECT_EQ(info.cea_native_timings, 1);
	EXPECT_EQ(info.cea_num_data_blocks, 1);

	ASSERT_EQ(edid_decode(&info, raw.data, 3 * EDID_BLOCK_SIZE), STATUS_OK);
	EXPECT_EQ(info.cea_native_timings, 2);
	EXPECT_EQ(info.cea_num_data_blocks, 0);
	// The first extension's 0x42 must be gone too: replacing a CEA block also empties the slots it
	// had filled.
	EXPECT_EQ(info.cea_data_blocks[0][0], 0);

	// With the second CEA block overwritten, the first one's values have to show again, next to
	// the DisplayID fields.
	uint8* displayID = raw.Extension(2);
	memset(displayID, 0, EDID_BLOCK_SIZE);
	displayID[0] = EDID_EXTENSION_DISPLAY_ID;
	displayID[1] = 0x12;
	displayID[4] = 3;
	ASSERT_EQ(edid_decode(&info, raw.data, 3 * EDID_BLOCK_SIZE), STATUS_OK);
	EXPECT_EQ(info.display_id_tag, 0x70);
	EXPECT_EQ(info.display_id_version, 0x12);
	EXPECT_EQ(info.display_id_extension_count, 3);
	EXPECT_EQ(info.cea_native_timings, 1);

	// no whole base block: nothing is decoded
	memset(&info, 0x55, sizeof(info));
	// The 0x55 fill makes a record left untouched visible: the year reads 0 only if the failing
	// call clears it.
	EXPECT_EQ(edid_decode(&info, raw.data, EDID_BLOCK_SIZE - 1),
		STATUS_BAD_DATA);
	EXPECT_EQ(info.year, 0);
}


// The check sum is not the decoder's business: a block whose sum is off
// decodes as it stands.
TEST(EDID, ChecksumNotRequired)
{
	uint8 raw[EDID_BLOCK_SIZE];
	make_base_block(raw, 0);
	decoded_edid good;
	ASSERT_EQ(edid_decode(&good, raw, sizeof(raw)), STATUS_OK);
	raw[127] ^= 0x5a;
	decoded_edid damaged;
	ASSERT_EQ(edid_decode(&damaged, raw, sizeof(raw)), STATUS_OK);
	// Comparing whole records includes padding, so this relies on the decoder setting that as
	// well.
	EXPECT_EQ(memcmp(&good, &damaged, sizeof(good)), 0);
}


// Returns true if size bytes were read from the start of the file; a shorter file fails, a longer
// one passes. For a missing file the context tells the reader of the failed assertion what to do.
static bool
load_edid(const char* name, uint8* data, size_t size)
{
	int fd = host_open(name, HOST_O_RDONLY, 0);
	if (fd < 0) {
		test_set_context("%s is missing: run the test through ctest", name);
		return false;
	}
	bool complete = host_pread(fd, data, size, 0) == (ssize_t)size;
	host_close(fd);
	return complete;
}


// What QEMU's VGA device presents for the resolution it was given.
TEST(EDID, QEMUDisplay)
{
	static const struct {
		const char* file;
		uint16 width, height;
	} kCases[] = {
		{"vga-1280x800.edid", 1280, 800},
		{"vga-1024x768.edid", 1024, 768},
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		uint8 raw[2 * EDID_BLOCK_SIZE];
		ASSERT_TRUE(load_edid(kCases[i].file, raw, sizeof(raw)));
		// Set after loading, so that it does not replace the context load_edid leaves on failure.
		test_set_context("%s", kCases[i].file);
		decoded_edid info;
		ASSERT_EQ(edid_decode(&info, raw, sizeof(raw)), STATUS_OK);
		EXPECT_EQ(info.version, 1);
		EXPECT_EQ(info.revision, 4);
		EXPECT_EQ(info.digital_input, 1);
		EXPECT_EQ(info.descriptors[0].type, EDID_DESCRIPTOR_TIMING);
		const edid_detailed_timing& timing
			= info.descriptors[0].data.detailed_timing;
		EXPECT_EQ(timing.h_active, kCases[i].width);
		EXPECT_EQ(timing.v_active, kCases[i].height);
		// The name may be in any descriptor slot, so the loop looks through them all.
		bool named = false;
		for (int d = 0; d < EDID_DESCRIPTOR_COUNT; d++) {
			named |= info.descriptors[d].type == EDID_DESCRIPTOR_MONITOR_NAME
				&& strcmp(info.descriptors[d].data.string, "QEMU Monitor") == 0;
		}
		EXPECT_TRUE(named);
		EXPECT_EQ(info.num_extension_blocks, 1);
		EXPECT_EQ(info.cea_tag, 2);
		// one video data block between byte 4 and the detailed timings
		EXPECT_EQ(info.cea_num_data_blocks, 1);
		// The top three bits of a data block header are its tag, the low five its payload length.
		EXPECT_EQ(info.cea_data_blocks[0][0] >> 5, 2);
		EXPECT_MEMEQ(info.cea_data_blocks[0], raw + EDID_BLOCK_SIZE + 4,
			(raw[EDID_BLOCK_SIZE + 4] & 0x1f) + 1u);
	}
}
