// The graphics modes of the EFI platform on the simulated firmware: which
// modes the menu lists and which one the boot switches to (the largest, the
// "vesa" settings, the menu's choice), the frame buffer the kernel
// receives, and the monitor's EDID.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/decoded_edid.h>
#include <boot/kernel_args.h>
#include <boot/menu.h>
#include <boot/platform.h>
#include <efi/video.h>
#include <generic/debug_log.h>

#include "heap_setup.h"
#include "log_text.h"
#include "settings_records.h"
#include "simulated_firmware.h"
#include "test.h"

namespace {

const EFI_GRAPHICS_PIXEL_FORMAT kBGR = PixelBlueGreenRedReserved8BitPerColor;
const EFI_GRAPHICS_PIXEL_FORMAT kRGB = PixelRedGreenBlueReserved8BitPerColor;
const EFI_PIXEL_BITMASK kPlain24Bit = { 0xff0000, 0xff00, 0xff, 0 };


SimulatedGraphicsMode
graphics_mode(uint32 width, uint32 height,
	EFI_GRAPHICS_PIXEL_FORMAT format = kBGR, EFI_PIXEL_BITMASK masks = {},
	uint32 pixelsPerScanLine = 0)
{
	SimulatedGraphicsMode mode = {};
	mode.info.HorizontalResolution = width;
	mode.info.VerticalResolution = height;
	mode.info.PixelFormat = format;
	mode.info.PixelInformation = masks;
	mode.info.PixelsPerScanLine
		= pixelsPerScanLine != 0 ? pixelsPerScanLine : width;
	return mode;
}


// A firmware with these graphics modes (none for count 0) and a kernel
// arguments record without settings, frame buffer or EDID.
void
start(const SimulatedGraphicsMode* modes, int32 count)
{
	firmware_reset();
	ensure_heap();
	gKernelArgs.driver_settings = NULL;
	gKernelArgs.frame_buffer = {};
	gKernelArgs.edid_data = NULL;
	gKernelArgs.splash_icons = 0;
	gKernelArgs.video_modes = (void*)&gKernelArgs;
	gKernelArgs.video_modes_size = 3;
	if (count > 0)
		firmware_set_graphics_modes(modes, count);
}


// The video-mode item of a fresh main menu, or null.
MenuItem*
video_mode_item(Menu& mainMenu)
{
	platform_add_menus(&mainMenu);
	return mainMenu.FindItem("Select video mode");
}


// The labels of the item's choice up to its separator, the marked one
// with a '*'.
void
choice_text(MenuItem* item, char* text, size_t size)
{
	text[0] = '\0';
	Menu* choice = item->Submenu();
	for (int32 i = 0; i < choice->CountItems(); i++) {
		MenuItem* mode = choice->ItemAt(i);
		if (mode->Type() == ITEM_TYPE_SEPARATOR)
			break;
		size_t length = strlen(text);
		snprintf(text + length, size - length, "%s%s%s", i > 0 ? "," : "",
			mode->Label(), mode->IsMarked() ? "*" : "");
	}
}


// The number of the mode the last SetMode asked for, or -1.
int32
mode_set()
{
	const char* kCall = "GraphicsOutput.SetMode ";
	int32 number = -1;
	const char* line = gFirmware.events;
	while ((line = strstr(line, kCall)) != NULL) {
		line += strlen(kCall);
		number = strtol(line, NULL, 10);
	}
	return number;
}


struct mode_case {
	const char* name;
	SimulatedGraphicsMode modes[6];
	int32 count;
	const char* choice;
	int32 switchedTo;
};

}	// namespace


// The usable modes, largest first, each resolution and depth once; the
// largest area is switched to, the later of two equal ones.
TEST(EFIVideo, ModesListedAndLargestPicked)
{
	SimulatedGraphicsMode shortRecord = graphics_mode(4096, 2160);
	shortRecord.infoSize = sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION) - 4;
	SimulatedGraphicsMode refused = graphics_mode(3840, 2160);
	refused.queryStatus = EFI_DEVICE_ERROR;
	const mode_case kCases[] = {
		{ "sorted", { graphics_mode(1024, 768), graphics_mode(1920, 1080),
			graphics_mode(800, 600) }, 3,
			"1920x1080 32 bit*,1024x768 32 bit,800x600 32 bit", 1 },
		{ "equal modes listed once, the later picked",
			{ graphics_mode(1024, 768), graphics_mode(800, 600),
				graphics_mode(1024, 768, kRGB) }, 3,
			"1024x768 32 bit*,800x600 32 bit", 2 },
		{ "by height and depth where widths are equal",
			{ graphics_mode(1280, 720), graphics_mode(1280, 1024, PixelBitMask,
				kPlain24Bit), graphics_mode(1280, 1024) }, 3,
			"1280x1024 32 bit*,1280x1024 24 bit,1280x720 32 bit", 2 },
		{ "only plain pixel formats",
			{ graphics_mode(4096, 2160, PixelBltOnly),
				graphics_mode(2560, 1440, PixelBitMask,
					{ 0xf800, 0x7e0, 0x1f, 0 }),
				graphics_mode(1920, 1200, PixelBitMask,
					{ 0xff0000, 0xff00, 0xff, 0xff000000 }),
				graphics_mode(1280, 1024, PixelBitMask, kPlain24Bit),
				graphics_mode(800, 600, kRGB),
				graphics_mode(3000, 2000, PixelFormatMax) }, 6,
			"1280x1024 24 bit*,800x600 32 bit", 3 },
		// what the record cannot describe, or what would have the loader
		// write beyond a row
		{ "descriptions that do not hold",
			{ shortRecord, refused, graphics_mode(0, 600),
				graphics_mode(70000, 16), graphics_mode(1600, 0),
				graphics_mode(1024, 768, kBGR, {}, 1000) }, 6, "", -1 },
		{ "a mode as wide as the record allows",
			{ graphics_mode(65535, 2), graphics_mode(640, 480) }, 2,
			"65535x2 32 bit,640x480 32 bit*", 1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		const mode_case& testCase = kCases[i];
		test_set_context("%s", testCase.name);
		start(testCase.modes, testCase.count);
		bool usable = testCase.switchedTo >= 0;
		EXPECT_EQ(platform_init_video(), usable ? STATUS_OK : STATUS_ERROR);
		EXPECT_EQ(gFirmware.modeInfoHeld, 0);
		EXPECT_TRUE(gKernelArgs.video_modes.Get() == 0);
		EXPECT_EQ(gKernelArgs.video_modes_size, 0);
		// a boot with text output ends here
		EXPECT_EQ((bool)gKernelArgs.frame_buffer.enabled, usable);
		EXPECT_EQ(gKernelArgs.frame_buffer.base, 0ULL);
		EXPECT_EQ(gKernelArgs.frame_buffer.size, 0ULL);

		Menu mainMenu(MENU_TYPE_MAIN, "main");
		MenuItem* item = video_mode_item(mainMenu);
		EXPECT_EQ(item != NULL, usable);
		if (item != NULL) {
			EXPECT_EQ(item->Shortcut(), 'v');
			char choice[512];
			choice_text(item, choice, sizeof(choice));
			EXPECT_STREQ(choice, testCase.choice);
			Menu* modes = item->Submenu();
			EXPECT_EQ(modes->Type(), MENU_TYPE_CHOICE);
			EXPECT_STREQ(modes->Title(), "Select Video Mode");
			MenuItem* back = modes->ItemAt(modes->CountItems() - 1);
			EXPECT_STREQ(back->Label(), "Return to main menu");
			EXPECT_EQ(back->Type(), ITEM_TYPE_NO_CHOICE);
		}

		platform_switch_to_logo();
		EXPECT_EQ(mode_set(), testCase.switchedTo);
	}
	test_clear_context();
}


TEST(EFIVideo, NoGraphicsProtocol)
{
	start(NULL, 0);
	gKernelArgs.frame_buffer.enabled = true;
	gKernelArgs.edid_data = (void*)&gKernelArgs;
	gFirmware.hasEdid = true;
	size_t position = debug_log_position();
	EXPECT_EQ(platform_init_video(), STATUS_ERROR);
	EXPECT_TRUE(log_has(position, "GOP protocol not found\n"));
	EXPECT_FALSE(gKernelArgs.frame_buffer.enabled);
	EXPECT_TRUE(gKernelArgs.edid_data.Get() == 0);
	EXPECT_TRUE(gKernelArgs.video_modes.Get() == 0);
	EXPECT_EQ(firmware_event_index("LocateProtocol edid_active"), -1);
	Menu mainMenu(MENU_TYPE_MAIN, "main");
	EXPECT_TRUE(video_mode_item(mainMenu) == NULL);
	platform_switch_to_logo();
	EXPECT_EQ(mode_set(), -1);
}


// A firmware that claims billions of modes is asked about a bounded number.
TEST(EFIVideo, ModeCountBounded)
{
	const SimulatedGraphicsMode kModes[] = { graphics_mode(800, 600) };
	start(kModes, 1);
	firmware_graphics_mode()->MaxMode = 0xffffffff;
	EXPECT_EQ(platform_init_video(), STATUS_OK);
	EXPECT_LE(gFirmware.queryModeCalls, 1024);
	EXPECT_EQ(video_mode_list().count, 1);
}


// The record describes the mode the firmware has current after SetMode.
TEST(EFIVideo, FrameBufferOfTheModeInUse)
{
	static const struct {
		const char* name;
		EFI_GRAPHICS_PIXEL_FORMAT format;
		uint32 pixelsPerScanLine;
		UINTN frameBufferSize;	// 0: the firmware's own
		bool setModeFails;
		uint16 width;
		uint16 height;
		uint8 depth;
		uint32 bytesPerRow;
		uint64 size;
	} kCases[] = {
		{ "32 bit", kBGR, 1024, 0, false, 1024, 768, 32, 4096, 4096 * 768 },
		{ "24 bit", PixelBitMask, 1024, 0, false, 1024, 768, 24, 3072,
			4096 * 768 },
		{ "rows longer than the width", kRGB, 1056, 0, false, 1024, 768, 32,
			4224, 4224 * 768 },
		// a firmware whose frame buffer is short of its rows: the rows it
		// holds are described, and drawing stays within them
		{ "short frame buffer", kBGR, 1024, 4096 * 300 + 100, false, 1024,
			300, 32, 4096, 4096 * 300 + 100 },
		// SetMode failed: the mode as it was, 640x480
		{ "mode not set", kBGR, 1024, 0, true, 640, 480, 32, 2560,
			2560 * 480 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		SimulatedGraphicsMode modes[] = { graphics_mode(640, 480),
			graphics_mode(1024, 768, kCases[i].format,
				kCases[i].format == PixelBitMask ? kPlain24Bit
					: EFI_PIXEL_BITMASK{},
				kCases[i].pixelsPerScanLine) };
		modes[1].frameBufferSize = kCases[i].frameBufferSize;
		modes[1].setModeStatus
			= kCases[i].setModeFails ? EFI_DEVICE_ERROR : EFI_SUCCESS;
		start(modes, 2);
		EFI_PHYSICAL_ADDRESS before = firmware_graphics_mode()->FrameBufferBase;
		ASSERT_EQ(platform_init_video(), STATUS_OK);

		platform_switch_to_logo();
		EXPECT_EQ(mode_set(), 1);
		const frame_buffer_info& frameBuffer = gKernelArgs.frame_buffer;
		EXPECT_TRUE(frameBuffer.enabled);
		EXPECT_EQ(frameBuffer.base, firmware_graphics_mode()->FrameBufferBase);
		if (kCases[i].setModeFails)
			EXPECT_EQ(frameBuffer.base, before);
		EXPECT_EQ(frameBuffer.size, kCases[i].size);
		EXPECT_EQ(frameBuffer.width, kCases[i].width);
		EXPECT_EQ(frameBuffer.height, kCases[i].height);
		EXPECT_EQ(frameBuffer.depth, kCases[i].depth);
		EXPECT_EQ(frameBuffer.bytes_per_row, kCases[i].bytesPerRow);
		// the splash was drawn into it
		EXPECT_NE(gKernelArgs.splash_icons, 0ULL);
	}
	test_clear_context();
}


// A frame buffer that holds not one row is not handed on, and nothing is
// drawn into it.
TEST(EFIVideo, FrameBufferWithoutRows)
{
	SimulatedGraphicsMode modes[] = { graphics_mode(800, 600) };
	modes[0].frameBufferSize = 3000;
	start(modes, 1);
	ASSERT_EQ(platform_init_video(), STATUS_OK);
	size_t position = debug_log_position();
	platform_switch_to_logo();
	EXPECT_EQ(mode_set(), 0);
	EXPECT_TRUE(log_has(position, "efi: the frame buffer holds no row\n"));
	EXPECT_FALSE(gKernelArgs.frame_buffer.enabled);
	EXPECT_EQ(gKernelArgs.frame_buffer.base, 0ULL);
	EXPECT_EQ(gKernelArgs.frame_buffer.width, 0);
	EXPECT_EQ(gKernelArgs.splash_icons, 0ULL);
}


// The first "mode" setting with a match picks the closest mode that is not
// wider; without one the largest mode stays.
TEST(EFIVideo, VesaSettings)
{
	static const struct {
		const char* settings;
		int32 switchedTo;
	} kCases[] = {
		{ "mode 1024 768 32\n", 1 },
		{ "mode 1280 1024 32\n", 1 },
		{ "mode 1024 600 24\n", 2 },
		{ "mode 800 600 32\n", 3 },
		{ "mode 1919 1080 32\n", 1 },
		{ "mode 1920 1080 32\n", 0 },
		{ "mode 99999999999999999999 1080 32\n", 0 },
		// nothing narrow enough, then a match
		{ "mode 640 480 32\nmode 800 600 16\n", 3 },
		// too few values, then a match
		{ "mode 800 600\nmode 1024 768 32\n", 1 },
		{ "resolution 800 600 32\n", 0 },
		{ "mode 640 480 32\n", 0 },
		// equal distances: the first in list order, the taller
		{ "mode 1024 700 32\n", 1 },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].settings);
		const SimulatedGraphicsMode kModes[] = { graphics_mode(1920, 1080),
			graphics_mode(1024, 768), graphics_mode(1024, 632),
			graphics_mode(800, 600) };
		start(kModes, TEST_CASE_COUNT(kModes));
		add_record("vesa", kCases[i].settings);
		ASSERT_EQ(platform_init_video(), STATUS_OK);
		platform_switch_to_logo();
		EXPECT_EQ(mode_set(), kCases[i].switchedTo);
	}
	test_clear_context();

	// wider modes are never chosen
	const SimulatedGraphicsMode kWide[] = { graphics_mode(1280, 1024),
		graphics_mode(800, 600) };
	start(kWide, 2);
	add_record("vesa", "mode 1024 768 32\n");
	ASSERT_EQ(platform_init_video(), STATUS_OK);
	platform_switch_to_logo();
	EXPECT_EQ(mode_set(), 1);
	EXPECT_EQ(gKernelArgs.frame_buffer.width, 800);
}


// A mode chosen in the menu is used whatever the settings say, and the menu
// shows it as the current one.
TEST(EFIVideo, MenuChoiceOverridesSettings)
{
	const SimulatedGraphicsMode kModes[] = { graphics_mode(1024, 768),
		graphics_mode(1920, 1080), graphics_mode(800, 600) };
	start(kModes, 3);
	add_record("vesa", "mode 1024 768 32\n");
	ASSERT_EQ(platform_init_video(), STATUS_OK);

	{
		Menu mainMenu(MENU_TYPE_MAIN, "main");
		MenuItem* item = video_mode_item(mainMenu);
		ASSERT_TRUE(item != NULL);
		item->Submenu()->FindItem("800x600 32 bit")->SetMarked(true);
		EXPECT_TRUE(item->Target()(&mainMenu, item));
	}
	Menu again(MENU_TYPE_MAIN, "main");
	MenuItem* item = video_mode_item(again);
	ASSERT_TRUE(item != NULL);
	char choice[256];
	choice_text(item, choice, sizeof(choice));
	EXPECT_STREQ(choice, "1920x1080 32 bit,1024x768 32 bit,800x600 32 bit*");

	platform_switch_to_logo();
	EXPECT_EQ(mode_set(), 2);
	EXPECT_EQ(gKernelArgs.frame_buffer.width, 800);
	EXPECT_EQ(gKernelArgs.frame_buffer.height, 600);
}


TEST(EFIVideo, Edid)
{
	uint8 raw[256] = { 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00,
		0x04, 0x43 };
	raw[17] = 30;
	static const struct {
		const char* name;
		bool protocol;
		UINT32 size;
		bool decoded;
	} kCases[] = {
		{ "one block", true, 128, true },
		{ "two blocks", true, 256, true },
		{ "no protocol", false, 0, false },
		{ "no EDID", true, 0, false },
		{ "less than a block", true, 100, false },
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s", kCases[i].name);
		const SimulatedGraphicsMode kModes[] = { graphics_mode(800, 600) };
		start(kModes, 1);
		gFirmware.hasEdid = kCases[i].protocol;
		gFirmware.edid.SizeOfEdid = kCases[i].size;
		gFirmware.edid.Edid = kCases[i].size != 0 ? raw : NULL;
		ASSERT_EQ(platform_init_video(), STATUS_OK);
		const decoded_edid* edid
			= (const decoded_edid*)(void*)gKernelArgs.edid_data;
		ASSERT_EQ(edid != NULL, kCases[i].decoded);
		if (edid != NULL) {
			EXPECT_STREQ(edid->manufacturer, "ABC");
			EXPECT_EQ(edid->year, 2020);
		}
	}
	test_clear_context();
}
