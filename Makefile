# make demo   - installs what is missing, builds, and runs the demo (scripts/demo.sh)
# make test   - installs what is missing, builds both architectures and runs every test
# make build  - set-up and build only
# make bench  - the benchmarks (prints ratios for the README's performance section)
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build demo test bench clean

setup:
	bash scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD)/x64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake -S . -B $(BUILD)/x86 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)/x64 -j $(JOBS)
	cmake --build $(BUILD)/x86 -j $(JOBS)

demo: build
	BRIVON_BUILD_DIR=$(abspath $(BUILD)) scripts/demo.sh

test: build
	tests/native/run.sh $(abspath $(BUILD))/native
	BRIVON_BUILD_DIR=$(abspath $(BUILD)) tests/harness/run-all.sh

bench: build
	BRIVON_BUILD_DIR=$(abspath $(BUILD)) tests/harness/run-all.sh -C bench -L bench -V

clean:
	rm -rf $(BUILD)/x64 $(BUILD)/x86
