#ifndef KELVO_EFI_VIDEO_SPLASH_H
#define KELVO_EFI_VIDEO_SPLASH_H

// The splash screen: the logo and the boot-stage icons drawn into the frame
// buffer that gKernelArgs.frame_buffer describes. Nothing is ever written
// outside of it: drawing is clipped to its width and height, to its bytes
// per row and to its size, and a frame buffer at 0 is not drawn into.

#include <system/defs.h>

// Clears the frame buffer at frameBuffer to black and draws the logo and
// the lower icon strip centred on it; the whole icon image stays allocated
// as gKernelArgs.splash_icons. STATUS_INIT_FAILED when the frame buffer is
// not enabled, STATUS_NO_MEMORY when a picture buffer cannot be allocated.
status_code video_display_splash(addr_t frameBuffer);

// Draws width x height pixels of an image with 3-byte pixels (blue, green,
// red; 1-byte palette indexes for a depth of 8) whose rows are imageWidth
// pixels apart, converted to the frame buffer's depth, with its upper left
// corner at (left, top). Depths other than 32, 24, 16, 15, 8 and 4 draw
// nothing.
void video_blit_image(addr_t frameBuffer, const uint8* data, uint16 width,
	uint16 height, uint16 imageWidth, uint16 left, uint16 top);

// Inflates one zlib stream into destination, writing at most
// destinationLength bytes. Failures are not reported: the destination then
// holds what was produced before.
void uncompress(const uint8* source, size_t sourceLength, uint8* destination,
	size_t destinationLength);

// 4-bit frame buffers are not supported on this platform: panics.
void platform_blit4(addr_t frameBuffer, const uint8* data, uint16 width,
	uint16 height, uint16 imageWidth, uint16 left, uint16 top);

#endif
