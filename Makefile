# The two commands a newcomer needs:
#   make run   build the loader and boot the demo disk in QEMU
#              (DISK=IMAGE boots another disk, QEMU_ARGS= adds options)
#   make test  build everything and run the whole test suite
# and for packaging:
#   make install [PREFIX=/usr/local] [DESTDIR=]
#              PREFIX/lib/kelvo/loader.efi, PREFIX/bin/{loader-host,mkbfs,
#              mkkpkg} and their manual pages in PREFIX/share/man/man1

BUILD := build
CMAKE_DIR := $(BUILD)/cmake
JOBS ?= $(shell nproc)

# what building and testing need on a Debian machine
BUILD_PACKAGES := build-essential cmake ninja-build binutils git \
	ca-certificates dpkg-dev gpgv debian-archive-keyring xz-utils bzip2 \
	zlib1g-dev libzstd-dev libgtest-dev python3 librsvg2-bin
TEST_PACKAGES := $(BUILD_PACKAGES) gzip zstd dosfstools mtools fdisk gdisk \
	python3 qemu-system-x86 ovmf gdb help2man
RUN_PACKAGES := $(BUILD_PACKAGES) dosfstools mtools qemu-system-x86 ovmf
INSTALL_PACKAGES := $(BUILD_PACKAGES) help2man
FUZZ_PACKAGES := $(BUILD_PACKAGES) afl++ gzip tar dosfstools mtools fdisk \
	gdisk qemu-system-x86 ovmf

PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all build test run install packages-build packages-test \
	packages-run packages-install clean

all: build

packages-build:
	@scripts/ensure-packages $(BUILD_PACKAGES)

packages-test:
	@scripts/ensure-packages $(TEST_PACKAGES)

packages-run:
	@scripts/ensure-packages $(RUN_PACKAGES)

packages-install:
	@scripts/ensure-packages $(INSTALL_PACKAGES)

# WERROR=ON makes compiler warnings errors (CI builds so); the setting is
# kept in the build directory until it is given again.
WERROR ?=

$(CMAKE_DIR)/build.ninja:
	cmake -S . -B $(CMAKE_DIR) -G Ninja -DKELVO_OUTPUT_DIR=$(abspath $(BUILD))

build: packages-build $(CMAKE_DIR)/build.ninja
ifneq ($(WERROR),)
	cmake -S . -B $(CMAKE_DIR) -DKELVO_WERROR=$(WERROR) >/dev/null
endif
	cmake --build $(CMAKE_DIR) -j $(JOBS)

test: packages-test
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(CMAKE_DIR) --output-on-failure -j $(JOBS) --timeout 600

# make run [DISK=IMAGE] [QEMU_ARGS='OPTION...']: boots the demo disk (made
# by make demo-disk, below), or the raw disk image IMAGE as it is, without
# building; QEMU_ARGS are added to QEMU's command line.
DISK ?=
QEMU_ARGS ?=

run: packages-run
ifeq ($(DISK),)
	@$(MAKE) --no-print-directory demo-disk
	scripts/run-qemu --disk '$(DEMO_DISK)' $(BUILD) -- $(QEMU_ARGS)
else
	scripts/run-qemu --disk '$(DISK)' $(BUILD) -- $(QEMU_ARGS)
endif

# The manual pages are made by help2man from the installed tools' --help and
# --version.
install: packages-install
	@$(MAKE) --no-print-directory build
	DESTDIR='$(DESTDIR)' cmake --install $(CMAKE_DIR) --prefix '$(PREFIX)'

# make demo-disk [DEMO_KERNEL=FILE]: builds $(DEMO_DISK) with mkdisk from the
# demo description demo/demo.disk: the built loader on an EFI system
# partition and a packaged BFS boot volume whose system package holds
# DEMO_KERNEL as its kernel, by default the probe kernel of
# tests/probe_kernel. Boot it with make run DISK=$(DEMO_DISK).
DEMO_KERNEL ?= $(BUILD)/probe_kernel/probe_kernel
DEMO_DISK := $(BUILD)/demo.img
DEMO_PACKAGES := $(BUILD_PACKAGES) python3 gdisk dosfstools mtools

.PHONY: demo-disk packages-demo

packages-demo:
	@scripts/ensure-packages $(DEMO_PACKAGES)

demo-disk: packages-demo
	@$(MAKE) --no-print-directory build
	$(BUILD)/tools/mkdisk --define BUILD=$(abspath $(BUILD)) \
		--define KERNEL=$(abspath $(DEMO_KERNEL)) demo/demo.disk $(DEMO_DISK)

# make fuzz [FUZZ_SECONDS=N] [FUZZ_TARGETS='gpt fat ...']: coverage-guided
# fuzzing with afl-fuzz (not part of make test). The fuzz targets are built
# in $(FUZZ_BUILD) with the fuzzer's compiler wrapper, the seeds are made
# with the real tools and QEMU, and every target (or those named) runs for
# FUZZ_SECONDS, as many at once as there are cores; afl-fuzz's findings
# are kept in $(FUZZ_BUILD)/findings/TARGET.
FUZZ_BUILD := $(BUILD)/fuzz
FUZZ_SECONDS ?= 180
FUZZ_TARGETS ?=

.PHONY: fuzz packages-fuzz

packages-fuzz:
	@scripts/ensure-packages $(FUZZ_PACKAGES)

fuzz: packages-fuzz
	@$(MAKE) --no-print-directory build
	cmake -S . -B $(FUZZ_BUILD)/cmake -G Ninja \
		-DKELVO_OUTPUT_DIR=$(abspath $(FUZZ_BUILD)) \
		-DKELVO_DEPS_DIR=$(abspath $(BUILD))/deps -DKELVO_FUZZ=ON \
		-DCMAKE_C_COMPILER=afl-clang-fast \
		-DCMAKE_CXX_COMPILER=afl-clang-fast++ >/dev/null
	AFL_QUIET=1 cmake --build $(FUZZ_BUILD)/cmake --target fuzz_targets \
		-j $(JOBS)
	tests/fuzz/make_seeds.sh $(BUILD) $(FUZZ_BUILD)/seeds
	tests/fuzz/run_fuzz.sh $(FUZZ_BUILD)/fuzz $(FUZZ_BUILD)/seeds \
		$(FUZZ_BUILD)/findings $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# make bench [BENCH_RUNS=N]: the benchmarks (not part of make test), each
# against its baseline measured in the same run with N interleaved
# repetitions (15 by default), and at the end one table of the ratios and
# figures, each with its goal and whether it is met.
BENCH_PACKAGES := $(TEST_PACKAGES)
BENCH_RUNS ?=

.PHONY: bench packages-bench

packages-bench:
	@scripts/ensure-packages $(BENCH_PACKAGES)

bench: packages-bench
	@$(MAKE) --no-print-directory build
	BENCH_RUNS='$(BENCH_RUNS)' python3 tests/benchmarks/bench.py \
		$(abspath $(BUILD))

clean:
	rm -rf $(BUILD)
