// The ELF loader over a few thousand damaged images: the probe kernel and
// the hand-made module, each with some bytes of its headers, program and
// section headers, dynamic section, symbol and relocation tables changed
// (from a fixed seed), loaded and, when that succeeds, relocated. Nothing
// may crash or hang, a refused image gives back its record and its region,
// and a loaded one lies where its regions say. This binary runs on the
// fenced heap of the BFS corruption fuzz (a read past a heap block faults);
// an alarm ends a hang.
//
// Kernel-arguments memory hands back only its latest block, so what loaded
// images keep piles up; each batch of images runs in a child process of its
// own, which takes that memory with it.

#include <stdio.h>
#include <stdlib.h>

#include <host/process.h>

#include "elf_test_image.h"
#include "host_file_contents.h"
#include "probe_kernel_facts.h"
#include "test.h"

using namespace elf_test;

namespace {

const int32 kBatches = 12;
const int32 kImagesPerBatch = 256;
const unsigned kAlarmSeconds = 600;
const uint64 kSeed = 0xe1f0ad5eed5ULL;

uint64 sRandom;


uint64
next_random()
{
	sRandom ^= sRandom << 13;
	sRandom ^= sRandom >> 7;
	sRandom ^= sRandom << 17;
	return sRandom;
}


uint64
random_below(uint64 limit)
{
	return next_random() % limit;
}


struct Range {
	size_t start;
	size_t size;
};


// An image to damage, and the ranges of it that hold its structures.
struct BaseImage {
	const char* name;
	const uint8* bytes;
	size_t size;
	Range ranges[4];
	int32 rangeCount;
};


struct Statistics {
	int32 images;
	int32 loaded;
	int32 relocated;
};


int64
interesting_value(const BaseImage& base)
{
	static const int64 kValues[] = {
		0, 1, -1, 2, 8, 24, 56, 64, 0x7f, 0x80, 0xff, 0xfff, 0x1000, 0x1001,
		0xffff, 0x7fffffff, (int64)0x80000000, 0xffffffff, INT64_MAX,
		INT64_MIN, (int64)0xffffffff80000000ULL, (int64)0xfffffffffffff000ULL,
	};
	switch (random_below(4)) {
		case 0:
			return kValues[random_below(TEST_CASE_COUNT(kValues))];
		case 1:
			// offsets and addresses inside the file
			return random_below(base.size + 64);
		case 2:
			// relocation infos: small symbol indices and types
			return (int64)(random_below(40) << 32 | random_below(40));
		default:
			return (int64)next_random();
	}
}


void
damage(const BaseImage& base, uint8* image)
{
	int32 changes = 1 + random_below(8);
	for (int32 i = 0; i < changes; i++) {
		const Range& range = base.ranges[random_below(base.rangeCount)];
		size_t position = range.start + random_below(range.size);
		int64 value = interesting_value(base);
		size_t width = 1u << random_below(4);
		position &= ~(width - 1);
		if (random_below(5) == 0)
			image[position] ^= 1 << random_below(8);
		else if (position + width <= base.size)
			memcpy(image + position, &value, width);
	}
}


// The regions of a loaded image lie inside one region of the platform and
// its dynamic section inside them.
void
check_loaded(preloaded_elf64_image* image)
{
	const elf_region& text = image->text_region;
	const elf_region& data = image->data_region;
	EXPECT_EQ(text.delta, data.delta);
	EXPECT_TRUE(loader_address<void>(text.start) != NULL);
	EXPECT_TRUE(loader_address<void>(data.start + data.size - 1) != NULL);
	if (image->dynamic_section.start != 0) {
		EXPECT_TRUE(boot_elf_image_holds(image, image->dynamic_section.start,
			image->dynamic_section.size));
	}
}


void
run_batch(ElfFile& file, const BaseImage& base, Statistics& statistics)
{
	uint8* image = (uint8*)malloc(base.size);
	ASSERT_TRUE(image != NULL);
	for (int32 i = 0; i < kImagesPerBatch && !test_current_failed(); i++) {
		test_set_context("%s, image %d", base.name, (int)i);
		memcpy(image, base.bytes, base.size);
		damage(base, image);
		ASSERT_EQ(file.File()->SetContents(image, base.size), STATUS_OK);

		void* nextBlock = next_kernel_args_block();
		int32 regions = region_count();
		statistics.images++;
		preloaded_image* loaded;
		if (file.Load(image, base.size, &loaded) != STATUS_OK) {
			EXPECT_EQ(next_kernel_args_block(), nextBlock);
			EXPECT_EQ(region_count(), regions);
			continue;
		}
		statistics.loaded++;
		check_loaded((preloaded_elf64_image*)loaded);
		if (elf_relocate_image(loaded) == STATUS_OK)
			statistics.relocated++;
		release_image_region(loaded);
	}
	test_clear_context();
	free(image);
}


// Runs one batch in a child process; its statistics come back through a
// pipe, its failures as its exit status.
void
run_batch_in_child(const BaseImage& base, Statistics& total)
{
	int fds[2];
	ASSERT_EQ(host_pipe(fds), 0);
	int pid = host_fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		host_close(fds[0]);
		ElfFile file;
		Statistics statistics = {};
		run_batch(file, base, statistics);
		host_write_all(fds[1], &statistics, sizeof(statistics));
		host_exit(test_current_failed() ? 1 : 0);
	}
	host_close(fds[1]);
	Statistics statistics = {};
	ssize_t bytes = host_read(fds[0], &statistics, sizeof(statistics));
	host_close(fds[0]);
	int exitCode = -1;
	host_wait(pid, &exitCode);
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(bytes, (ssize_t)sizeof(statistics));
	total.images += statistics.images;
	total.loaded += statistics.loaded;
	total.relocated += statistics.relocated;
}

}	// namespace


TEST(ELFMutation, DamagedImagesAreLoadedSafely)
{
	size_t kernelSize;
	uint8* kernel = read_host_file(probe_kernel_facts::kPath, &kernelSize);
	ASSERT_TRUE(kernel != NULL);
	const Elf64_Ehdr* kernelHeader = (const Elf64_Ehdr*)kernel;
	ASSERT_LT(kernelHeader->e_shoff, kernelSize);

	TestElf module;
	build_test_elf(module, 0);

	// the headers, the dynamic symbols up to the end of the PLT table, the
	// data segment and the section headers
	namespace facts = probe_kernel_facts;
	size_t symbols = facts::kDynamicSymbols - facts::kText.vaddr;
	size_t tablesEnd = facts::kPltTable + facts::kPltSize - facts::kText.vaddr;
	BaseImage bases[] = {
		{ "probe kernel", kernel, kernelSize, {
			{ 0, sizeof(Elf64_Ehdr) + 3 * sizeof(Elf64_Phdr) },
			{ symbols, tablesEnd - symbols },
			{ facts::kData.offset, facts::kData.filesz },
			{ kernelHeader->e_shoff, kernelSize - kernelHeader->e_shoff },
		}, 4 },
		{ "module", module.bytes, sizeof(module.bytes), {
			{ 0, kSymbols },
			{ kSymbols, kDynamicStrings - kSymbols },
			{ kData, kDataFileSize },
			{ 0x2100, kFileSize - 0x2100 },
		}, 4 },
	};

	host_alarm(kAlarmSeconds);
	Statistics statistics = {};
	for (int32 batch = 0; batch < kBatches && !test_current_failed(); batch++) {
		sRandom = kSeed * (batch + 1);
		run_batch_in_child(bases[batch % 2], statistics);
	}
	host_alarm(0);

	char summary[160];
	snprintf(summary, sizeof(summary), "%d images, %d loaded, %d relocated\n",
		(int)statistics.images, (int)statistics.loaded,
		(int)statistics.relocated);
	host_write_string(HOST_STDOUT, summary);

	// the damage must reach every stage: refusal, loading and relocation
	EXPECT_EQ(statistics.images, kBatches * kImagesPerBatch);
	EXPECT_GT(statistics.loaded, statistics.images / 10);
	EXPECT_LT(statistics.loaded, statistics.images * 9 / 10);
	EXPECT_GT(statistics.relocated, statistics.images / 20);
	free(kernel);
}
