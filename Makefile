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

# The soak on the real target: the same test (this build's soak_test)
# drives the Windows build's qgate-server.exe and quellgate_mm.dll under
# Wine, flooded by this build's qgate-flood at SOAK_WIN32_RATE, the rate
# Wine's receive path drains; writes docs/soak-win32.md.  (A short form runs
# in `make test-win32`, test WineE2E.soak.)
SOAK_WIN32_RATE ?= 6000
WIN32_BUILD := build/win32
.PHONY: soak-win32
soak-win32:
	@scripts/bootstrap.sh win32 googletest
	@$(MAKE) configure PRESET=default
	@cmake --build --preset default --target soak_test
	@$(MAKE) $(WIN32_GTEST)
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 --target qgate-server quellgate_mm
	@$(WIN32_BUILD)/wine-server.sh run env \
	  QG_BIN_DIR=$(CURDIR)/$(WIN32_BUILD)/bin QG_TOOL_DIR=$(CURDIR)/build/default/bin \
	  QG_SERVER_LAUNCHER=$(CURDIR)/$(WIN32_BUILD)/wine-run.sh \
	  SOAK_SECONDS=$(SOAK_SECONDS) SOAK_RATE=$(SOAK_WIN32_RATE) \
	  SOAK_REPORT=$(CURDIR)/docs/soak-win32.md build/default/bin/soak_test

# Benchmarks: the receive path in Google Benchmark and its targets, each
# measured against its reference in the same run, then the server under the
# flood tool, and the ticks that one console report holds the server up.  Every benchmark program writes $(BENCH_DIR)/<component>.targets.json
# (see bench/report.py); the report judges them all, writes
# $(BENCH_DIR)/performance.md and its plot, and fails when a target is not
# met.  DOCS=1 also copies the report into docs/; CONDITIONS="..." adds a
# sentence to the report on what else the machine was doing.
#
# filter_bench's targets are measured in eight processes of
# FILTER_REPETITIONS repetitions, half of them before the end-to-end
# figures and half after the cold-cache ones, and the report pools them:
# one process shows neither what differs between processes (where things
# lie in memory) nor how the machine drifts over minutes.
BENCH_DIR := $(BUILD)/bench
DOCS ?=
CONDITIONS ?=
FILTER_RUNS_FIRST := 2 3 4
FILTER_RUNS_LAST := 5 6 7 8
FILTER_REPETITIONS := 7
FILTER_TARGETS = $(BUILD)/bin/filter_bench --target_repetitions=$(FILTER_REPETITIONS)
bench: configure
	@scripts/bootstrap.sh gnuplot-nox python3
	@cmake --build --preset $(PRESET)
	@rm -f $(BENCH_DIR)/*.targets.json $(BENCH_DIR)/*.figures.json
	@$(FILTER_TARGETS) --benchmark_min_time=0.3 \
	  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BENCH_DIR)/filter_bench.json --benchmark_out_format=json \
	  --targets_out=$(BENCH_DIR)/filter.1.targets.json
	@for k in $(FILTER_RUNS_FIRST); do \
	  $(FILTER_TARGETS) --targets_only=1 --targets_out=$(BENCH_DIR)/filter.$$k.targets.json \
	    >/dev/null || exit 1; done
	@bench/e2e.sh $(BUILD)/bin $(BENCH_DIR)
	@bench/stall.py $(BUILD)/bin $(BENCH_DIR)
	@bench/cold.sh $(BUILD)/bin $(BENCH_DIR)
	@for k in $(FILTER_RUNS_LAST); do \
	  $(FILTER_TARGETS) --targets_only=1 --targets_out=$(BENCH_DIR)/filter.$$k.targets.json \
	    >/dev/null || exit 1; done
	@bench/report.py $(BENCH_DIR) $(if $(filter 1,$(DOCS)),--docs docs) \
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
#
# One Wine server serves the whole pass, from the build (which runs the
# test programs to list their cases) to the last test, and the prefix is
# made before it (build/win32/wine-server.sh, from cmake/wine-server.sh.in);
# CTest itself starts and ends it as well, so that `ctest --preset win32`
# alone has the same guarantee.
test-win32:
	@scripts/bootstrap.sh win32 googletest
	@$(MAKE) build
	@$(MAKE) $(WIN32_GTEST)
	@cmake --preset win32 >/dev/null
	@build/win32/wine-server.sh run $(MAKE) test PRESET=win32

# Release archives for operators, in build/packages (scripts/package.sh):
# the Windows DLL and the 32-bit Linux library, each with the install
# layout, README.txt and the licence, and SHA256SUMS beside them; each in a
# build folder of its own without the tests, every step shown with the time
# so far.  The archives rebuild bit for bit from the same commit:
# package-check builds them from two fresh clones in two folders and
# compares (scripts/package-check.sh), this tree's own included.
.PHONY: package package-check
package:
	@scripts/bootstrap.sh win32 g++-multilib python3
	@scripts/package.sh

package-check: package
	@scripts/package-check.sh

test-sanitize:
	@$(MAKE) test PRESET=sanitize

test-tsan:
	@$(MAKE) test PRESET=tsan

fuzz: bootstrap
	@scripts/bootstrap.sh clang libclang-rt-dev
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
