// The splash screen: the logo with the boot-stage icons below it, centred
// on the frame buffer, and the blitter that converts the pictures to the
// frame buffer's depth. The frame buffer is described by the firmware, so
// every write is kept inside what gKernelArgs.frame_buffer says it holds:
// a screen smaller than the pictures shows the part that fits.

#include "video_splash.h"

#include <string.h>
#include <zlib.h>

#include <boot/kernel_args.h>
#include <boot/platform.h>

#include "splash_images.h"

namespace {

// the height of logo and icons together, which are centred as one
const uint16 kSplashHeight = kSplashLogoHeight + kSplashIconStripHeight;
const uint8 kSplashAlignment = 8;

struct splash_picture {
	const uint8* stream;
	size_t streamSize;
	size_t size;
	uint16 width;
};


// Bytes of one pixel in a frame buffer of the depth; 0 for the depths the
// blitter does not draw itself.
uint32
frame_buffer_pixel_size(uint8 depth)
{
	switch (depth) {
		case 32:
			return 4;
		case 24:
			return 3;
		case 16:
		case 15:
			return 2;
		case 8:
			return 1;
		default:
			return 0;
	}
}


// Bytes of one source pixel: palette indexes for 8-bit frame buffers,
// blue, green and red otherwise.
uint32
image_pixel_size(uint8 depth)
{
	return depth == 8 ? 1 : kSplashBytesPerPixel;
}


// The bytes from frameBuffer on that may be written; none when there is no
// frame buffer (the mode switch failed).
uint64
writable_size(addr_t frameBuffer)
{
	return frameBuffer != 0 ? gKernelArgs.frame_buffer.size : 0;
}


void
write_pixel(uint8* target, const uint8* source, uint8 depth)
{
	switch (depth) {
		case 32:
		{
			uint32 value = (uint32)source[2] << 16 | (uint32)source[1] << 8
				| source[0];
			memcpy(target, &value, sizeof(value));
			break;
		}
		case 24:
			memcpy(target, source, 3);
			break;
		case 16:
		{
			uint16 value = (source[2] >> 3) << 11 | (source[1] >> 2) << 5
				| source[0] >> 3;
			memcpy(target, &value, sizeof(value));
			break;
		}
		case 15:
		{
			uint16 value = (source[2] >> 3) << 10 | (source[1] >> 3) << 5
				| source[0] >> 3;
			memcpy(target, &value, sizeof(value));
			break;
		}
		case 8:
			*target = *source;
			break;
	}
}


void
write_row(uint8* target, const uint8* source, uint64 count, uint8 depth)
{
	uint32 targetPixelSize = frame_buffer_pixel_size(depth);
	uint32 sourcePixelSize = image_pixel_size(depth);
	for (uint64 x = 0; x < count; x++) {
		write_pixel(target + x * targetPixelSize, source + x * sourcePixelSize,
			depth);
	}
}


// The left edge of a picture of the width centred on the screen.
uint16
centred_left(uint16 width)
{
	uint16 screenWidth = gKernelArgs.frame_buffer.width;
	return (screenWidth - min_c(screenWidth, width)) * 50 / 100;
}


// The top edge of logo and icons together centred on the screen.
uint16
centred_top()
{
	uint16 screenHeight = gKernelArgs.frame_buffer.height;
	return (screenHeight - min_c(screenHeight, kSplashHeight)) * 50 / 100;
}


// Inflates the picture into a buffer from the kernel-arguments memory and
// draws its rows from firstRow on, at most rows of them, from the row top
// of the screen on.
uint8*
draw_picture(addr_t frameBuffer, const splash_picture& picture,
	uint16 firstRow, uint16 rows, uint16 top)
{
	uint8* pixels = (uint8*)kernel_args_malloc(picture.size,
		kSplashAlignment);
	if (pixels == NULL)
		return NULL;
	uncompress(picture.stream, picture.streamSize, pixels, picture.size);

	uint16 screenWidth = gKernelArgs.frame_buffer.width;
	uint16 screenHeight = gKernelArgs.frame_buffer.height;
	video_blit_image(frameBuffer,
		pixels + (size_t)firstRow * picture.width * kSplashBytesPerPixel,
		min_c(screenWidth, picture.width), min_c(screenHeight, rows),
		picture.width, centred_left(picture.width), top);
	return pixels;
}

}	// namespace


void
video_blit_image(addr_t frameBuffer, const uint8* data, uint16 width,
	uint16 height, uint16 imageWidth, uint16 left, uint16 top)
{
	frame_buffer_info info = gKernelArgs.frame_buffer;
	if (info.depth == 4) {
		platform_blit4(frameBuffer, data, width, height, imageWidth, left,
			top);
		return;
	}
	uint32 pixelSize = frame_buffer_pixel_size(info.depth);
	if (pixelSize == 0)
		return;

	// the pixels of a row that are on the screen and within its bytes
	uint32 columns = min_c<uint32>(info.width, info.bytes_per_row / pixelSize);
	if (left >= columns || top >= info.height)
		return;
	uint64 count = min_c<uint32>(min_c(width, imageWidth), columns - left);
	uint32 rows = min_c<uint32>(height, info.height - top);
	uint64 size = writable_size(frameBuffer);
	size_t sourceRow = (size_t)imageWidth * image_pixel_size(info.depth);

	for (uint32 y = 0; y < rows; y++) {
		uint64 offset = (uint64)(top + y) * info.bytes_per_row
			+ (uint64)left * pixelSize;
		if (offset >= size)
			return;
		// the frame buffer may end within the row
		uint64 fitting = min_c(count, (size - offset) / pixelSize);
		write_row((uint8*)frameBuffer + offset, data + y * sourceRow, fitting,
			info.depth);
		if (fitting < count)
			return;
	}
}


status_code
video_display_splash(addr_t frameBuffer)
{
	const frame_buffer_info& info = gKernelArgs.frame_buffer;
	if (!info.enabled)
		return STATUS_INIT_FAILED;

	uint64 screenBytes = (uint64)info.width * info.height * 4;
	memset((void*)frameBuffer, 0, min_c(screenBytes,
		writable_size(frameBuffer)));

	// records made here: the streams' sizes are known only when linked
	const splash_picture logoPicture = { kSplashLogo24BitCompressedImage,
		kSplashLogo24BitCompressedImageSize, kSplashLogoSize,
		kSplashLogoWidth };
	const splash_picture iconsPicture = { kSplashIcons24BitCompressedImage,
		kSplashIcons24BitCompressedImageSize, kSplashIconsSize,
		kSplashIconsWidth };

	uint16 top = centred_top();
	uint8* logo = draw_picture(frameBuffer, logoPicture, 0, kSplashLogoHeight,
		top);
	if (logo == NULL)
		return STATUS_NO_MEMORY;
	kernel_args_free(logo);

	// the kernel gets both strips; the loader shows the lower one
	uint8* icons = draw_picture(frameBuffer, iconsPicture,
		kSplashIconStripHeight,
		kSplashIconStripHeight, top + kSplashLogoHeight);
	if (icons == NULL)
		return STATUS_NO_MEMORY;
	gKernelArgs.splash_icons = (addr_t)icons;
	return STATUS_OK;
}


void
uncompress(const uint8* source, size_t sourceLength, uint8* destination,
	size_t destinationLength)
{
	z_stream stream = {};
	stream.next_in = (Bytef*)source;
	stream.avail_in = sourceLength;
	stream.next_out = destination;
	stream.avail_out = destinationLength;
	if (inflateInit(&stream) != Z_OK)
		return;
	// one call: the destination holds the whole picture
	inflate(&stream, Z_FINISH);
	inflateEnd(&stream);
}


void
platform_blit4(addr_t frameBuffer, const uint8* data, uint16 width,
	uint16 height, uint16 imageWidth, uint16 left, uint16 top)
{
	panic("platform_blit4 unsupported");
}
