#ifndef KELVO_EFI_SPLASH_IMAGES_H
#define KELVO_EFI_SPLASH_IMAGES_H

// The splash pictures, made at build time from splash/*.svg by
// scripts/make-splash-images: zlib streams of 3-byte pixels (blue, green,
// red), rows top to bottom, no padding.

#include <system/defs.h>

static const uint16 kSplashLogoWidth = 372;
static const uint16 kSplashLogoHeight = 96;
// two strips of the same icons, one above the other
static const uint16 kSplashIconsWidth = 308;
static const uint16 kSplashIconsHeight = 80;
static const uint16 kSplashIconStripHeight = 40;

static const size_t kSplashBytesPerPixel = 3;
static const size_t kSplashLogoSize
	= kSplashLogoWidth * kSplashLogoHeight * kSplashBytesPerPixel;
static const size_t kSplashIconsSize
	= kSplashIconsWidth * kSplashIconsHeight * kSplashBytesPerPixel;

extern const uint8 kSplashLogo24BitCompressedImage[];
extern const size_t kSplashLogo24BitCompressedImageSize;
extern const uint8 kSplashIcons24BitCompressedImage[];
extern const size_t kSplashIcons24BitCompressedImageSize;

#endif
