# Thin wrapper over CMake/CTest. `make demo` runs the application against the local sandbox;
# `make test` builds and runs every test; `make package` builds the installable package.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 60

# Let ccache share results between checkouts in different folders (CI clones anew every run).
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

ifeq ($(CI),true)
  CI_ARGS := -DQUIVERLY_WERROR=ON -DQUIVERLY_BENCHMARKS=OFF
else
  CI_ARGS :=
endif

.PHONY: all deps configure build test test-asan fuzz demo bench format clean package

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CI_ARGS) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own;
# any finding fails the test.
test-asan: deps
	@cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENABLE_ASAN=ON -DENABLE_UBSAN=ON \
		-DQUIVERLY_BENCHMARKS=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DIR)-asan -j $(JOBS)
	@ctest --test-dir $(BUILD_DIR)-asan --output-on-failure -j $(JOBS)

# Every reader of outside input under libFuzzer with ASan and UBSan, FUZZ_SECONDS per target
# (clang, in a build folder of its own); fails on any finding.
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/run-fuzz $(BUILD_DIR)-fuzz

# The Debian package (a disk image on macOS) under $(BUILD_DIR)/packages/.
package: build
	@cd $(BUILD_DIR) && cpack

demo: build
	@scripts/demo $(BUILD_DIR)

bench: deps
	@cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUIVERLY_BENCHMARKS=ON -DBUILD_TESTING=OFF $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target benchmarks all
	@scripts/run-benchmarks $(BUILD_DIR)-bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-fuzz $(BUILD_DIR)-asan
