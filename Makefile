# The two commands a newcomer needs:
#   make run   build the loader and boot the demo disk in QEMU
#   make test  build everything and run the whole test suite

BUILD := build
CMAKE_DIR := $(BUILD)/cmake
JOBS ?= $(shell nproc)

# what building and testing need on a Debian machine
BUILD_PACKAGES := build-essential cmake ninja-build binutils git \
	ca-certificates dpkg-dev gpgv debian-archive-keyring xz-utils bzip2 \
	zlib1g-dev libzstd-dev libgtest-dev
TEST_PACKAGES := $(BUILD_PACKAGES) gzip zstd dosfstools mtools fdisk gdisk \
	python3 qemu-system-x86 ovmf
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

run: packages-run
	@$(MAKE) --no-print-directory build
	scripts/run-qemu

clean:
	rm -rf $(BUILD)
