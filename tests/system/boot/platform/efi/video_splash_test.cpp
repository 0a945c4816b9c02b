// The splash screen on an in-memory frame buffer with guard bytes around
// it: where the logo and the icons land for a screen size, the pixel
// conversion for each depth, and that no byte outside of what the frame
// buffer description allows is ever written, whatever the description
// says (too low, too narrow, too small, no frame buffer at all).

#include <string.h>
#include <zlib.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <efi/efi_platform.h>
#include <efi/splash_images.h>
#include <efi/video_splash.h>

#include "heap_setup.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const uint8 kPattern = 0xa5;
const size_t kGuard = 4096;
const size_t kScreenMemory = 1024 * 768 * 4;

uint8 sMemory[kGuard + kScreenMemory + kGuard];
uint8 sLogo[kSplashLogoSize];
uint8 sIcons[kSplashIconsSize];

struct rectangle {
	uint16 left;
	uint16 top;
	uint16 width;
	uint16 height;

	bool Contains(uint32 x, uint32 y) const
	{
		return x >= left && x < left + width && y >= top && y < top + height;
	}
};

struct screen_mode {
	uint16 width;
	uint16 height;
	uint8 depth;
	uint32 bytesPerRow;
	uint64 size;
};


// A fresh firmware (for the kernel-arguments memory and the heap, on which
// zlib allocates) with a console (for panics).
void
start_firmware()
{
	firmware_reset();
	console_init();
	ensure_heap();
}


// The firmware, and the frame buffer memory filled with the pattern.
void
start(const screen_mode& screen)
{
	start_firmware();
	memset(&gKernelArgs, 0, sizeof(gKernelArgs));
	memset(sMemory, kPattern, sizeof(sMemory));
	frame_buffer_info& info = gKernelArgs.frame_buffer;
	info.base = (addr_t)(sMemory + kGuard);
	info.size = screen.size;
	info.bytes_per_row = screen.bytesPerRow;
	info.width = screen.width;
	info.height = screen.height;
	info.depth = screen.depth;
	info.enabled = true;
}


addr_t
frame_buffer()
{
	return (addr_t)(sMemory + kGuard);
}


// Inflates a stream with zlib itself; the size produced, or 0 when the
// stream does not end exactly there.
size_t
inflate_picture(const uint8* stream, size_t streamSize, uint8* buffer,
	size_t bufferSize)
{
	z_stream zStream = {};
	zStream.next_in = (Bytef*)stream;
	zStream.avail_in = streamSize;
	zStream.next_out = buffer;
	zStream.avail_out = bufferSize;
	if (inflateInit(&zStream) != Z_OK)
		return 0;
	int result = inflate(&zStream, Z_FINISH);
	size_t produced = zStream.total_out;
	inflateEnd(&zStream);
	return result == Z_STREAM_END ? produced : 0;
}


bool
decode_pictures()
{
	start_firmware();
	return inflate_picture(kSplashLogo24BitCompressedImage,
			kSplashLogo24BitCompressedImageSize, sLogo, sizeof(sLogo))
			== sizeof(sLogo)
		&& inflate_picture(kSplashIcons24BitCompressedImage,
			kSplashIcons24BitCompressedImageSize, sIcons, sizeof(sIcons))
			== sizeof(sIcons);
}


size_t
pixel_size(uint8 depth)
{
	switch (depth) {
		case 32:
			return 4;
		case 24:
			return 3;
		default:
			return 2;
	}
}


// The frame buffer's bytes of a picture pixel (blue, green, red).
void
convert(uint8 depth, const uint8* bgr, uint8* bytes)
{
	uint32 blue = bgr[0];
	uint32 green = bgr[1];
	uint32 red = bgr[2];
	uint32 value;
	switch (depth) {
		case 32:
			value = red << 16 | green << 8 | blue;
			break;
		case 24:
			memcpy(bytes, bgr, 3);
			return;
		case 16:
			value = (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3;
			break;
		default:
			value = (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3;
			break;
	}
	memcpy(bytes, &value, pixel_size(depth));
}


// What one byte of the memory must hold after the splash: the pictures'
// pixels where they are expected and the whole pixel is on the screen,
// within its row's bytes and within the frame buffer's size; zero elsewhere
// in the cleared bytes; the pattern everywhere else.
uint8
expected_byte(const screen_mode& screen, size_t offset, const rectangle& logo,
	const rectangle& icons)
{
	if (offset < kGuard || offset - kGuard >= screen.size)
		return kPattern;
	uint64 index = offset - kGuard;
	uint64 cleared = (uint64)screen.width * screen.height * 4;
	uint8 outside = index < cleared ? 0 : kPattern;

	size_t pixelSize = pixel_size(screen.depth);
	if (screen.bytesPerRow < pixelSize)
		return outside;
	uint64 y = index / screen.bytesPerRow;
	uint64 x = index % screen.bytesPerRow / pixelSize;
	uint64 pixelEnd = y * screen.bytesPerRow + (x + 1) * pixelSize;
	if (x >= screen.width || y >= screen.height
		|| (x + 1) * pixelSize > screen.bytesPerRow || pixelEnd > screen.size)
		return outside;

	const uint8* source;
	if (logo.Contains(x, y)) {
		source = sLogo + ((y - logo.top) * kSplashLogoWidth + x - logo.left)
			* kSplashBytesPerPixel;
	} else if (icons.Contains(x, y)) {
		source = sIcons + ((y - icons.top + kSplashIconStripHeight)
			* kSplashIconsWidth + x - icons.left) * kSplashBytesPerPixel;
	} else
		return outside;
	uint8 bytes[4];
	convert(screen.depth, source, bytes);
	return bytes[index % screen.bytesPerRow % pixelSize];
}


// Compares every byte of the memory with what it must hold; reports the
// first difference.
void
expect_screen(const screen_mode& screen, const rectangle& logo,
	const rectangle& icons)
{
	for (size_t offset = 0; offset < sizeof(sMemory); offset++) {
		uint8 expected = expected_byte(screen, offset, logo, icons);
		if (sMemory[offset] != expected) {
			test_set_context("byte %ld of the frame buffer",
				(long)offset - (long)kGuard);
			EXPECT_EQ(sMemory[offset], expected);
			return;
		}
	}
}


bool
is_kernel_args_memory(void* address)
{
	uint64 kernelAddress;
	return platform_bootloader_address_to_kernel_address(address,
		&kernelAddress) == STATUS_OK;
}

}	// namespace


TEST(VideoSplash, EmbeddedPicturesInflateToTheirSizes)
{
	start_firmware();
	static uint8 buffer[2 * kSplashLogoSize];
	EXPECT_EQ(inflate_picture(kSplashLogo24BitCompressedImage,
		kSplashLogo24BitCompressedImageSize, buffer, sizeof(buffer)),
		107136UL);
	EXPECT_EQ(inflate_picture(kSplashIcons24BitCompressedImage,
		kSplashIcons24BitCompressedImageSize, buffer, sizeof(buffer)),
		73920UL);
}


// Where the pictures land, each rectangle as much of the picture as is on
// the screen; the size, the bytes per row and the screen's own size clip
// what is drawn further.
TEST(VideoSplash, Placement)
{
	ASSERT_TRUE(decode_pictures());
	struct placement {
		const char* name;
		screen_mode screen;
		rectangle logo;
		rectangle icons;
	};
	static const placement kCases[] = {
		{ "320x200 cuts the logo", { 320, 200, 32, 1280, 1280 * 200 },
			{ 0, 32, 320, 96 }, { 6, 128, 308, 40 } },
		{ "1024x768x32", { 1024, 768, 32, 4096, 4096 * 768 },
			{ 326, 316, 372, 96 }, { 358, 412, 308, 40 } },
		{ "800x600x24", { 800, 600, 24, 2400, 2400 * 600 },
			{ 214, 232, 372, 96 }, { 246, 328, 308, 40 } },
		{ "800x600x16", { 800, 600, 16, 1600, 1600 * 600 },
			{ 214, 232, 372, 96 }, { 246, 328, 308, 40 } },
		{ "800x600x15", { 800, 600, 15, 1600, 1600 * 600 },
			{ 214, 232, 372, 96 }, { 246, 328, 308, 40 } },
		{ "padded rows", { 640, 480, 32, 2816, 2816 * 480 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
		{ "lower than logo and icons", { 640, 100, 32, 2560, 2560 * 100 },
			{ 134, 0, 372, 96 }, { 166, 96, 308, 4 } },
		{ "size beyond the last row", { 640, 100, 32, 2560, 2560 * 200 },
			{ 134, 0, 372, 96 }, { 166, 96, 308, 4 } },
		{ "lower than the logo", { 640, 60, 32, 2560, 2560 * 200 },
			{ 134, 0, 372, 60 }, { 0, 0, 0, 0 } },
		{ "narrower than the icons", { 300, 200, 32, 1200, 1200 * 200 },
			{ 0, 32, 300, 96 }, { 0, 128, 300, 40 } },
		{ "size ends within an icon row",
			{ 640, 480, 32, 2560, 2560 * 290 + 700 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
		{ "size ends within the logo", { 640, 480, 24, 1920, 1920 * 200 + 1 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
		{ "rows shorter than the width", { 640, 480, 32, 1600, 1600 * 480 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
		{ "no bytes per row", { 640, 480, 32, 0, 2560 * 480 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
		{ "size 0", { 640, 480, 32, 2560, 0 },
			{ 134, 172, 372, 96 }, { 166, 268, 308, 40 } },
	};
	for (const placement& entry : kCases) {
		test_set_context("%s", entry.name);
		start(entry.screen);
		ASSERT_EQ(video_display_splash(frame_buffer()), STATUS_OK);
		expect_screen(entry.screen, entry.logo, entry.icons);
	}
	test_clear_context();
}


// The kernel gets the whole icon image, both strips, in memory it keeps.
TEST(VideoSplash, IconsForTheKernel)
{
	ASSERT_TRUE(decode_pictures());
	start(screen_mode{ 1024, 768, 32, 4096, 4096 * 768 });
	ASSERT_EQ(video_display_splash(frame_buffer()), STATUS_OK);
	void* icons = (void*)(addr_t)gKernelArgs.splash_icons;
	ASSERT_TRUE(icons != NULL);
	EXPECT_MEMEQ(icons, sIcons, sizeof(sIcons));
	EXPECT_TRUE(is_kernel_args_memory(icons));
}


// Without a frame buffer nothing is written (a write to address 0 would
// end the test), and the kernel still gets the icons.
TEST(VideoSplash, NoFrameBuffer)
{
	static const uint64 kSizes[] = { 0, 4096 * 768 };
	for (uint64 size : kSizes) {
		test_set_context("size %lu", (unsigned long)size);
		start(screen_mode{ 1024, 768, 32, 4096, size });
		gKernelArgs.frame_buffer.base = 0;
		EXPECT_EQ(video_display_splash(0), STATUS_OK);
		EXPECT_TRUE(gKernelArgs.splash_icons != 0);
	}
	test_clear_context();
}


TEST(VideoSplash, NotEnabled)
{
	start(screen_mode{ 1024, 768, 32, 4096, 4096 * 768 });
	gKernelArgs.frame_buffer.enabled = false;
	EXPECT_EQ(video_display_splash(frame_buffer()), STATUS_INIT_FAILED);
	EXPECT_EQ(gKernelArgs.splash_icons, 0ULL);
	screen_mode untouched = { 1024, 768, 32, 4096, 0 };
	expect_screen(untouched, rectangle(), rectangle());
}


// The screen is cleared before the pictures are allocated.
TEST(VideoSplash, NoMemoryForThePictures)
{
	screen_mode small = { 320, 200, 32, 1280, 1280 * 200 };
	start(small);
	gFirmware.failAllocations = true;
	EXPECT_EQ(video_display_splash(frame_buffer()), STATUS_NO_MEMORY);
	EXPECT_EQ(gKernelArgs.splash_icons, 0ULL);
	expect_screen(small, rectangle(), rectangle());
}


// Known pixels in each depth: pure blue, green and red and a mixed one,
// drawn at (1, 1) of a 4-pixel-wide screen; the pixels around stay.
TEST(VideoSplash, DepthConversion)
{
	static const uint8 kPixels[] = {
		0xff, 0x00, 0x00,  0x00, 0xff, 0x00,  0x00, 0x00, 0xff,
		0x12, 0x34, 0x56,
	};
	struct conversion {
		uint8 depth;
		uint8 bytes[16];
	};
	static const conversion kCases[] = {
		{ 32, { 0xff, 0, 0, 0,  0, 0xff, 0, 0,  0, 0, 0xff, 0,
			0x12, 0x34, 0x56, 0 } },
		{ 24, { 0xff, 0, 0,  0, 0xff, 0,  0, 0, 0xff,  0x12, 0x34, 0x56 } },
		{ 16, { 0x1f, 0x00,  0xe0, 0x07,  0x00, 0xf8,  0xa2, 0x51 } },
		{ 15, { 0x1f, 0x00,  0xe0, 0x03,  0x00, 0x7c,  0xc2, 0x28 } },
	};
	for (const conversion& entry : kCases) {
		test_set_context("depth %u", entry.depth);
		size_t pixelSize = pixel_size(entry.depth);
		uint32 bytesPerRow = 6 * pixelSize;
		start(screen_mode{ 6, 3, entry.depth, bytesPerRow, bytesPerRow * 3 });
		video_blit_image(frame_buffer(), kPixels, 4, 1, 4, 1, 1);

		uint8 expected[3 * 6 * 4];
		memset(expected, kPattern, sizeof(expected));
		memcpy(expected + bytesPerRow + pixelSize, entry.bytes, 4 * pixelSize);
		EXPECT_MEMEQ(sMemory + kGuard, expected, 3 * bytesPerRow);
	}
	test_clear_context();
}


// Palette indexes are copied as they are, rows imageWidth bytes apart;
// other depths draw nothing, and 4 bits is not supported.
TEST(VideoSplash, OtherDepths)
{
	static const uint8 kIndexes[] = { 1, 2, 3, 9,  4, 5, 6, 9 };
	start(screen_mode{ 4, 2, 8, 4, 8 });
	video_blit_image(frame_buffer(), kIndexes, 3, 2, 4, 1, 0);
	static const uint8 kExpected[] = { kPattern, 1, 2, 3,  kPattern, 4, 5, 6 };
	EXPECT_MEMEQ(sMemory + kGuard, kExpected, sizeof(kExpected));

	start(screen_mode{ 4, 2, 12, 8, 16 });
	video_blit_image(frame_buffer(), kIndexes, 2, 2, 2, 0, 0);
	screen_mode untouched = { 4, 2, 12, 8, 0 };
	expect_screen(untouched, rectangle(), rectangle());

	start(screen_mode{ 4, 2, 4, 2, 4 });
	EXPECT_PANIC(video_blit_image(frame_buffer(), kIndexes, 2, 2, 2, 0, 0),
		"platform_blit4 unsupported");
}


// A short, corrupt or too long stream never writes past the destination;
// what it holds up to the fault is the picture's beginning (a quarter of
// the picture from half the stream, an eighth before the corrupt bytes in
// the middle).
TEST(VideoSplash, UncompressStaysInTheDestination)
{
	ASSERT_TRUE(decode_pictures());
	static uint8 corrupt[16384];
	size_t corruptSize = kSplashIcons24BitCompressedImageSize;
	ASSERT_LE(corruptSize, sizeof(corrupt));
	memcpy(corrupt, kSplashIcons24BitCompressedImage, corruptSize);
	for (size_t i = corruptSize / 2; i < corruptSize / 2 + 64; i++)
		corrupt[i] ^= 0x5a;

	struct stream_case {
		const char* name;
		const uint8* stream;
		size_t streamSize;
		size_t destinationSize;
		const uint8* picture;
		size_t expectedPrefix;
	};
	const stream_case kCases[] = {
		{ "whole", kSplashIcons24BitCompressedImage,
			kSplashIcons24BitCompressedImageSize, kSplashIconsSize, sIcons,
			kSplashIconsSize },
		{ "destination too small", kSplashLogo24BitCompressedImage,
			kSplashLogo24BitCompressedImageSize, 1000, sLogo, 1000 },
		{ "cut short", kSplashLogo24BitCompressedImage,
			kSplashLogo24BitCompressedImageSize / 2, kSplashLogoSize, sLogo,
			kSplashLogoSize / 4 },
		{ "corrupt", corrupt, corruptSize, kSplashIconsSize, sIcons,
			kSplashIconsSize / 8 },
		{ "no zlib header", kSplashLogo24BitCompressedImage + 2,
			kSplashLogo24BitCompressedImageSize - 2, kSplashLogoSize, sLogo,
			0 },
	};
	static uint8 destination[kGuard + kSplashLogoSize + kGuard];
	for (const stream_case& entry : kCases) {
		test_set_context("%s", entry.name);
		memset(destination, kPattern, sizeof(destination));
		uncompress(entry.stream, entry.streamSize, destination + kGuard,
			entry.destinationSize);
		EXPECT_MEMEQ(destination + kGuard, entry.picture, entry.expectedPrefix);
		size_t end = kGuard + entry.destinationSize;
		bool guardsKept = true;
		for (size_t i = 0; i < sizeof(destination); i++) {
			if ((i < kGuard || i >= end) && destination[i] != kPattern)
				guardsKept = false;
		}
		EXPECT_TRUE(guardsKept);
	}
	test_clear_context();
}
