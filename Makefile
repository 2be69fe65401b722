# make demo   - installs what is missing, builds, and runs the demo (scripts/demo.sh)
# make test   - installs what is missing, builds both architectures and runs every test
# make build  - set-up and build only
# make bench  - the benchmarks (prints ratios for the README's performance section)
#
# The set-up and the build are quiet unless they fail: one line per build tree, and the whole
# output (kept in $(BUILD)/<tree>.log) when something goes wrong. A tree is configured once;
# later builds only build it (CMake configures again by itself when a CMake file changed).
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build demo test bench clean

# What the set-up installs is shown; that there was nothing to do is not.
setup:
	@mkdir -p $(BUILD); \
	if bash scripts/setup.sh > $(BUILD)/setup.log 2>&1; then \
	  grep -v '^setup: done$$' $(BUILD)/setup.log || true; \
	else \
	  cat $(BUILD)/setup.log; echo "setup failed (log: $(BUILD)/setup.log)"; exit 1; \
	fi

# $(call build_tree,<tree>,<toolchain>)
define build_tree
	@log=$(BUILD)/$(1).log; start=$$(date +%s); \
	printf 'build %s: ' $(1); \
	if { [ -f $(BUILD)/$(1)/CMakeCache.txt ] && [ -f $(BUILD)/$(1)/Makefile ] || \
	     cmake -S . -B $(BUILD)/$(1) -DCMAKE_TOOLCHAIN_FILE=cmake/$(2).cmake -DCMAKE_BUILD_TYPE=Release; } > $$log 2>&1 && \
	   cmake --build $(BUILD)/$(1) -j $(JOBS) >> $$log 2>&1; then \
	  echo "done in $$(( $$(date +%s) - start )) s"; \
	else \
	  echo failed; cat $$log; echo "build $(1) failed (log: $$log)"; exit 1; \
	fi
endef

build: setup
	$(call build_tree,x64,mingw-x86_64)
	$(call build_tree,x86,mingw-i686)

demo: build
	@BRIVON_BUILD_DIR=$(abspath $(BUILD)) scripts/demo.sh

test: build
	tests/native/run.sh $(abspath $(BUILD))/native
	BRIVON_BUILD_DIR=$(abspath $(BUILD)) tests/harness/run-all.sh

bench: build
	BRIVON_BUILD_DIR=$(abspath $(BUILD)) tests/harness/run-all.sh -C bench -L bench -V

clean:
	rm -rf $(BUILD)/x64 $(BUILD)/x86
