# Entry points for people and CI. Each target does its own set-up.
BUILD        ?= build
ASAN_BUILD   ?= build-asan
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS         ?= $(shell nproc)

.PHONY: all deps build test sanitize-test windows-test fuzz package package-test demo bench format clean

all: build

deps:
	@scripts/install-deps

# Debug information as line tables only (-g1): backtraces and sanitizer
# reports keep their files and lines, and the builds take about a third less
# time than with full information. For locals in a debugger, configure a
# build of your own with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Debug.
LINES_ONLY = -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(LINES_ONLY)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	    -DHOX_SANITIZE=ON -DHOX_BENCH=OFF

sanitize-test: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows build: cross build with mingw-w64, tests under Wine; then the
# installer installed, upgraded and removed under Wine (msi-test reuses the
# cross build and the Wine of windows-test, so it runs here).
windows-test:
	scripts/windows-test
	scripts/msi-test

# The fuzz targets (clang, libFuzzer), each run for FUZZ_SECONDS on a copy of
# its seed corpus.
fuzz:
	BUILD_FUZZ=$(FUZZ_BUILD) FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/run-fuzz

# The Debian packages for amd64, arm64 and armhf and the Windows installer in
# dist/; package-test builds, installs, upgrades and purges the Debian ones,
# and runs the arm ones under qemu (make windows-test tests the installer).
package:
	scripts/install-deps --package
	JOBS=$(JOBS) scripts/build-packages
	scripts/build-msi

package-test:
	JOBS=$(JOBS) scripts/package-test

# run-demo installs, configures and builds what it needs itself.
demo:
	BUILD=$(BUILD) scripts/run-demo

bench: build
	scripts/run-bench

format:
	find src tests tools bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) build-win build-deb dist
