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

# Benchmarks: bench/run.py runs the Google Benchmark programs (filter_bench,
# cold_bench) in several processes, one at a time, and the server under the
# flood tool in several fresh servers, pools their repetitions, judges every
# target on its median's interval, writes $(BENCH_DIR)/performance.md and
# its plot (bench/plot.gp), prints one line per target and "N of M targets
# met", and fails when a target is not met.  DOCS=1 also copies the report and plot into docs/;
# CONDITIONS="..." adds a sentence to the report on what else the machine
# was doing.  No bytecode is written, so the checkout stays as it was.
BENCH_DIR := $(BUILD)/bench
DOCS ?=
CONDITIONS ?=
#
# The end-to-end cells also run on the i386 server (build/i386, the real
# target's word size, with its own plugin), flooded by this build's
# qgate-flood; their rows say "i386 server".
BENCH_FLAGS = $(if $(filter 1,$(DOCS)),--docs docs) \
  $(if $(CONDITIONS),--conditions "$(CONDITIONS)")
bench: configure
	@scripts/bootstrap.sh gnuplot-nox python3 valgrind
	@cmake --build --preset $(PRESET)
	@$(MAKE) server-i386
	@cmake --build --preset i386 --target quellgate_mm
	@PYTHONDONTWRITEBYTECODE=1 bench/run.py $(BUILD)/bin $(BENCH_DIR) \
	  --i386 build/i386/bin $(BENCH_FLAGS)

# Hardening passes, each in its own build folder (see docs/maintainers.md, "Hardening"):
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

# The i386 server alone, with tier0 (build/i386/bin/qgate-server), to try
# the Linux archive's library (docs/operators.md), without the suite; the
# i386 GoogleTest is built first only because configuring build/i386 asks
# for it.
.PHONY: server-i386
server-i386:
	@scripts/bootstrap.sh g++-multilib googletest
	@$(MAKE) $(I386_GTEST)
	@cmake --preset i386 >/dev/null
	@cmake --build --preset i386 --target qgate-server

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

# Google Benchmark for Windows (build/win32-deps), built with the Windows
# toolchain file from Debian's source package of the very version the Linux
# build links (libbenchmark-dev), which scripts/debian-source.sh fetches
# into build/debian-source and checks; Debian's own rules pass GIT_VERSION,
# without which the configure fails.  A cross build cannot run its feature
# checks: mingw-w64's C++ library has std::regex and a steady clock.
WIN32_BENCHMARK_VERSION := 1.7.1-1
WIN32_BENCHMARK := build/win32-deps/lib/cmake/benchmark/benchmarkConfig.cmake
$(WIN32_BENCHMARK):
	@scripts/bootstrap.sh win32 dpkg-dev
	@scripts/debian-source.sh benchmark $(WIN32_BENCHMARK_VERSION) build/debian-source/benchmark
	@cmake -S build/debian-source/benchmark/src -B build/win32-deps/benchmark \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/win32.cmake \
	  -DGIT_VERSION=$(firstword $(subst -, ,$(WIN32_BENCHMARK_VERSION))) \
	  -DHAVE_STD_REGEX=ON -DHAVE_STEADY_CLOCK=ON \
	  -DCMAKE_BUILD_TYPE=Release -DBENCHMARK_ENABLE_TESTING=OFF \
	  -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
	  -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_PREFIX=$(CURDIR)/build/win32-deps >/dev/null
	@cmake --build build/win32-deps/benchmark -j2
	@cmake --install build/win32-deps/benchmark >/dev/null

# The benchmark programs on the real target's compiler: filter_bench.exe and
# cold_bench.exe, 32-bit Windows programs in build/bench-win32 (without the
# tests or aimed_sources, whose flood is Linux's), to run under Wine with
# build/bench-win32/wine-run.sh PROGRAM [FLAGS].
BENCH_WIN32_BUILD := build/bench-win32
.PHONY: bench-win32-build
bench-win32-build:
	@scripts/bootstrap.sh win32 dpkg-dev
	@$(MAKE) $(WIN32_BENCHMARK)
	@cmake --preset win32 -B $(BENCH_WIN32_BUILD) --no-warn-unused-cli \
	  -DQG_BUILD_TESTS=OFF -DQG_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH_WIN32_BUILD) --target filter_bench cold_bench -j2

# The benchmarks on the real target (bench/run.py --windows): those
# programs, and the Windows server (build/win32) with quellgate_mm.dll
# flooded by the default build's qgate-flood, all under one Wine server
# (its pass: wine-server.sh run) and through its wine-run.sh; the same
# targets where they apply, judged and reported as `make bench` does, in
# $(BENCH_WIN32_BUILD)/bench/performance-win32.md (DOCS=1: also docs/).
.PHONY: bench-win32
bench-win32: bench-win32-build
	@scripts/bootstrap.sh win32 googletest gnuplot-nox python3
	@$(MAKE) build PRESET=default
	@$(MAKE) $(WIN32_GTEST)
	@cmake --preset win32 >/dev/null
	@cmake --build --preset win32 --target qgate-server quellgate_mm
	@$(BENCH_WIN32_BUILD)/wine-server.sh run env PYTHONDONTWRITEBYTECODE=1 \
	  bench/run.py build/default/bin $(BENCH_WIN32_BUILD)/bench --windows \
	  $(BENCH_WIN32_BUILD)/bin $(WIN32_BUILD)/bin $(BENCH_FLAGS)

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
# compares (scripts/package-check.sh), this tree's own included; then runs
# each archive's install steps, as its README.txt gives them, on the server
# of its platform, built in the archive's own packaging folder
# (scripts/install-check.py; the Windows one under Wine).
.PHONY: package package-check
package:
	@scripts/bootstrap.sh win32 g++-multilib python3
	@scripts/package.sh

package-check: package
	@scripts/package-check.sh
	@cmake --build build/package-i386 --target qgate-server -j2 >/dev/null
	@cmake --build build/package-win32 --target qgate-server -j2 >/dev/null
	@build/package-win32/wine-server.sh run scripts/install-check.py

test-sanitize:
	@$(MAKE) test PRESET=sanitize

test-tsan:
	@$(MAKE) test PRESET=tsan

fuzz: bootstrap
	@scripts/bootstrap.sh clang libclang-rt-dev
	@scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build
