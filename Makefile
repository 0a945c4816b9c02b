# The two commands a newcomer needs:
#   make run   build the loader and boot the demo disk in QEMU
#              (DISK=IMAGE boots another disk, QEMU_ARGS= adds options)
#   make test  build everything and run the whole test suite

BUILD := build
CMAKE_DIR := $(BUILD)/cmake
JOBS ?= $(shell nproc)

# what building and testing need on a Debian machine
BUILD_PACKAGES := build-essential cmake ninja-build binutils git \
	ca-certificates dpkg-dev gpgv debian-archive-keyring xz-utils bzip2 \
	zlib1g-dev libzstd-dev libgtest-dev
TEST_PACKAGES := $(BUILD_PACKAGES) gzip zstd dosfstools mtools fdisk gdisk \
	python3 qemu-system-x86 ovmf gdb
RUN_PACKAGES := $(BUILD_PACKAGES) dosfstools mtools qemu-system-x86 ovmf

.PHONY: all build test run packages-build packages-test packages-run clean

all: build

packages-build:
	@scripts/ensure-packages $(BUILD_PACKAGES)

packages-test:
	@scripts/ensure-packages $(TEST_PACKAGES)

packages-run:
	@scripts/ensure-packages $(RUN_PACKAGES)

$(CMAKE_DIR)/build.ninja:
	cmake -S . -B $(CMAKE_DIR) -G Ninja -DKELVO_OUTPUT_DIR=$(abspath $(BUILD))

build: packages-build $(CMAKE_DIR)/build.ninja
	cmake --build $(CMAKE_DIR) -j $(JOBS)

test: packages-test
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(CMAKE_DIR) --output-on-failure -j $(JOBS)

# make run [DISK=IMAGE] [QEMU_ARGS='OPTION...']: boots the demo disk (the
# built loader on a FAT32 EFI system partition), or the raw disk image IMAGE
# as it is, without building; QEMU_ARGS are added to QEMU's command line.
DISK ?=
QEMU_ARGS ?=

run: packages-run
ifeq ($(DISK),)
	@$(MAKE) --no-print-directory build
	scripts/run-qemu $(BUILD) -- $(QEMU_ARGS)
else
	scripts/run-qemu --disk '$(DISK)' $(BUILD) -- $(QEMU_ARGS)
endif

clean:
	rm -rf $(BUILD)
