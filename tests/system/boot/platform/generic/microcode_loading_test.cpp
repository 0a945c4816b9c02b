// Which microcode file a processor looks for, by vendor and signature.

#include <string.h>

#include <generic/microcode_loading.h>

#include "test.h"


TEST(MicrocodeLoading, PathByProcessor)
{
	static const struct {
		const char* vendor;
		uint32 signature;
		const char* path;
	} kCases[] = {
		// family 6, extended model 8, model 0xe, stepping 10
		{"GenuineIntel", 0x000806ea,
			"system/non-packaged/data/firmware/intel-ucode/06-8e-0a"},
		// base family 15 with extended family 1, extended model 0
		{"GenuineIntel", 0x00100f21,
			"system/non-packaged/data/firmware/intel-ucode/10-02-01"},
		// base family 5: its extension bits do not count
		{"GenuineIntel", 0x00f1054c,
			"system/non-packaged/data/firmware/intel-ucode/05-04-0c"},
		// family 0x17: base 15 plus extended 8
		{"AuthenticAMD", 0x00800f12, "system/non-packaged/data/firmware/"
			"amd-ucode/microcode_amd_fam17h.bin"},
		// family 0x10, and the last family of the common file
		{"AuthenticAMD", 0x00100f42,
			"system/non-packaged/data/firmware/amd-ucode/microcode_amd.bin"},
		{"AuthenticAMD", 0x00500f20,
			"system/non-packaged/data/firmware/amd-ucode/microcode_amd.bin"},
		{"AuthenticAMD", 0x00600f20, "system/non-packaged/data/firmware/"
			"amd-ucode/microcode_amd_fam15h.bin"},
		{"HygonGenuine", 0x00900f01, NULL},
	};
	for (size_t i = 0; i < TEST_CASE_COUNT(kCases); i++) {
		test_set_context("%s %#x", kCases[i].vendor, kCases[i].signature);
		processor_identity identity;
		strlcpy(identity.vendor, kCases[i].vendor, sizeof(identity.vendor));
		identity.signature = kCases[i].signature;
		char path[MICROCODE_PATH_SIZE] = "untouched";
		bool found = microcode_path(identity, path);
		EXPECT_EQ(found, kCases[i].path != NULL);
		EXPECT_STREQ(path, found ? kCases[i].path : "untouched");
	}
}

