// The probe kernel's report, written on the host into a buffer in place of
// COM1, from kernel arguments made up for the test.

#include <stdio.h>
#include <string.h>

#include <boot/preloaded_image.h>

#include "com1.h"
#include "report.h"
#include "test.h"

namespace {

char sOutput[65536];
size_t sLength;

}	// namespace


void
com1_write(const char* text, size_t length)
{
	if (sLength + length < sizeof(sOutput)) {
		memcpy(sOutput + sLength, text, length);
		sLength += length;
	}
}


void
com1_puts(const char* text)
{
	com1_write(text, strlen(text));
}


TEST(ProbeReport, DescribesTheRecords)
{
	static kernel_args args;
	static preloaded_elf64_image kernel;
	static preloaded_elf64_image module;
	static driver_settings_file settings;
	static char kernelName[] = "kernel_x86_64";
	// a name with characters JSON must escape
	static char moduleName[] = "a\"b\\c\n";

	args.kernel_args_size = 3732;
	args.version = 1;
	args.cpu_count = 1;
	args.num_physical_memory_ranges = 1;
	args.physical_memory_range[0] = addr_range{ 0x100000, 0x200000 };
	args.cpu_kernel_stacks[0] = addr_range{ 0xffffffff82010000ULL, 0x5000 };
	args.debug_log_size = 64;
	kernel.elf_class = ELFCLASS64;
	kernel.name = kernelName;
	kernel.elf_header.e_entry = 0xffffffff80000344ULL;
	kernel.text_region = elf_region{ 0, 0xffffffff80000000ULL, 0x4000, 0 };
	kernel.data_region = elf_region{ 0, 0xffffffff80004000ULL, 0x4000, 0 };
	kernel.dynamic_section = addr_range{ 0xffffffff80004000ULL, 0x150 };
	kernel.symbol_count = 32;
	kernel.symbol_strings_size = 743;
	module = kernel;
	module.name = moduleName;
	module.inode = 7;
	// a list that runs into itself ends after a bounded number of images
	module.next = &module;
	args.kernel_image = &kernel;
	args.preloaded_images = &module;
	static char settingsText[] = "load_symbols";
	strlcpy(settings.name, "kernel", sizeof(settings.name));
	settings.buffer = settingsText;
	settings.size = 12;
	args.driver_settings = &settings;

	self_checks checks = { true, true, true, true, false, true };
	write_report(&args, checks, NULL, false);
	sOutput[sLength] = '\0';

	const char* kImage = "\"entry\":\"0xffffffff80000344\",\"text_region\":"
		"{\"start\":\"0xffffffff80000000\",\"size\":16384,"
		"\"delta\":\"0x0000000000000000\"},\"data_region\":"
		"{\"start\":\"0xffffffff80004000\",\"size\":16384,"
		"\"delta\":\"0x0000000000000000\"},\"dynamic_section\":"
		"{\"start\":\"0xffffffff80004000\",\"size\":336},"
		"\"symbol_count\":32,\"symbol_strings_size\":743,";
	char expectedKernel[1024];
	snprintf(expectedKernel, sizeof(expectedKernel),
		"\"kernel_image\":{\"name\":\"kernel_x86_64\",%s\"inode\":0},", kImage);
	char expectedModule[1024];
	snprintf(expectedModule, sizeof(expectedModule),
		"{\"name\":\"a\\\"b\\\\c\\u000a\",%s\"inode\":7}", kImage);

	const char* kStart = "{\"kernel_args\":{\"kernel_args_size\":3732,"
		"\"version\":1,\"num_physical_memory_ranges\":1,"
		"\"physical_memory_range\":"
		"[{\"start\":\"0x0000000000100000\",\"size\":2097152}],"
		"\"num_physical_allocated_ranges\":0,\"physical_allocated_range\":[],";
	EXPECT_TRUE(strncmp(sOutput, kStart, strlen(kStart)) == 0);
	EXPECT_TRUE(strstr(sOutput, "\"cpu_count\":1,\"cpu_kernel_stacks\":"
		"[{\"start\":\"0xffffffff82010000\",\"size\":20480}]") != NULL);
	EXPECT_TRUE(strstr(sOutput, expectedKernel) != NULL);
	EXPECT_TRUE(strstr(sOutput, expectedModule) != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"driver_settings\":[{\"name\":\"kernel\","
		"\"size\":12,\"text\":\"load_symbols\"}]") != NULL);
	EXPECT_TRUE(strstr(sOutput, "\"pc_relative_relocation\":false,"
		"\"zero_filled_data\":true},\"machine\":null,\"passed\":false}\n")
		!= NULL);

	// 64 module entries at most, each one object
	size_t modules = 0;
	for (const char* at = sOutput; (at = strstr(at, "\"inode\":7")) != NULL;
			at++) {
		modules++;
	}
	EXPECT_EQ(modules, 64u);
}
