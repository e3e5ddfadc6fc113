# The two commands of the README, and the targets around them.  Every target
# first runs the bootstrap, which installs what a fresh machine lacks.
MAKEFLAGS += --no-print-directory
PRESET ?= default
BUILD := build/$(PRESET)
ARGS ?=

.PHONY: all bootstrap configure build test run demo bench clean

all: build

bootstrap:
	@scripts/bootstrap.sh

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

test: build
	@ctest --preset $(PRESET)

# The server as a job of its own on a terminal, so that Ctrl-C stops it
# and not make (scripts/run.sh).
run: build
	@scripts/run.sh $(BUILD)/bin/qgate-server $(ARGS)

# A show of about 25 seconds in four steps (scripts/demo.sh): the server
# under a spoofed flood with the filter on, then off, then back on, then
# qgat_status.
demo: build
	@scripts/demo.sh $(BUILD)/bin

# The soak: the server under a 200,000-source flood for SOAK_SECONDS while
# its console is driven; checks agreement and memory, writes docs/soak.md.
# (A 15-second form runs in `make test`, label `soak`.)
SOAK_SECONDS ?= 120
.PHONY: soak
soak: configure
	@cmake --build --preset $(PRESET) --target soak_test
	@QG_BIN_DIR=$(CURDIR)/$(BUILD)/bin SOAK_SECONDS=$(SOAK_SECONDS) \
	  SOAK_REPORT=$(CURDIR)/docs/soak.md $(BUILD)/bin/soak_test

# Benchmarks: bench/run.py runs the Google Benchmark programs (filter_bench,
# cold_bench) in several processes and the server under the flood tool in
# several fresh servers, pools their repetitions, judges every target on its
# median's interval, writes $(BENCH_DIR)/performance.md and its plot, prints
# one line per target and "N of M targets met", and fails when a target is
# not met.  DOCS=1 also copies the report and plot into docs/;
# CONDITIONS="..." adds a sentence to the report on what else the machine
# was doing.  No bytecode is written, so the checkout stays as it was.
BENCH_DIR := $(BUILD)/bench
DOCS ?=
CONDITIONS ?=
bench: configure
	@scripts/bootstrap.sh gnuplot-nox python3 valgrind
	@cmake --build --preset $(PRESET)
	@PYTHONDONTWRITEBYTECODE=1 bench/run.py $(BUILD)/bin $(BENCH_DIR) \
	  $(if $(filter 1,$(DOCS)),--docs docs) \
	  $(if $(CONDITIONS),--conditions "$(CONDITIONS)")

# Hardening passes, each in its own build folder (see README, "Hardening"):
# the whole suite at the real target's word size (-m32), under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer; then every libFuzzer target for FUZZ_SECONDS seconds.
FUZZ_SECONDS ?= 20
I386_GTEST := build/i386-deps/lib/cmake/GTest/GTestConfig.cmake
WIN32_GTEST := build/win32-deps/lib/cmake/GTest/GTestConfig.cmake

.PHONY: test-i386 test-sanitize test-tsan fuzz test-win32

test-i386:
	@scripts/bootstrap.sh g++-multilib googletest
	@$(MAKE) $(I386_GTEST)
	@$(MAKE) test PRESET=i386

# GoogleTest for another target (build/TARGET-deps), built with that
# target's toolchain file (cmake/TARGET.cmake) from Debian's own googletest
# sources: i386 with -m32, win32 with mingw-w64 (whose gtest uses Windows'
# own threads).
GTEST_FLAGS_win32 := -Dgtest_disable_pthreads=ON
build/%-deps/lib/cmake/GTest/GTestConfig.cmake:
	@cmake -S /usr/src/googletest -B build/$*-deps/src \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$*.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_LIBDIR=lib \
	  $(GTEST_FLAGS_$*) -DCMAKE_INSTALL_PREFIX=$(CURDIR)/build/$*-deps >/dev/null
	@cmake --build build/$*-deps/src -j2
	@cmake --install build/$*-deps/src >/dev/null

# The real target: quellgate_mm.dll and the emulated platform as 32-bit
# Windows programs (mingw-w64), the suite under Wine.  The end-to-end tests
# drive the Windows server from the Linux build's test programs and
# qgate-flood, so the default build comes first.
test-win32:
	@scripts/bootstrap.sh win32 googletest
	@$(MAKE) build
	@$(MAKE) $(WIN32_GTEST)
	@$(MAKE) test PRESET=win32

# Release archives for operators, in build/packages: the Windows DLL from the
# win32 build and the 32-bit Linux library from the i386 build, each with
# the install layout, README.txt and the licence.
.PHONY: package
package:
	@scripts/bootstrap.sh win32 g++-multilib googletest
	@$(MAKE) $(WIN32_GTEST) $(I386_GTEST)
	@for preset in win32 i386; do \
	  cmake --preset $$preset >/dev/null && \
	  cmake --build --preset $$preset --target quellgate_mm && \
	  (cd build/$$preset && cpack -B $(CURDIR)/build/packages >/dev/null) || exit 1; \
	done
	@ls -1 build/packages/quellgate-*.zip build/packages/quellgate-*.tar.gz

test-sanitize:
	@$(MAKE) test PRESET=sanitize

test-tsan:
	@$(MAKE) test PRESET=tsan

fuzz: bootstrap
	@scripts/bootstrap.sh clang libclang-rt-dev
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
