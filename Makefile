# SPDX-License-Identifier: MIT
# Thin wrapper over CMake. `make demo` and `make test` are the README's two commands.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
COVER_BUILD ?= build-coverage
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
MAKEFLAGS  += --no-print-directory

PREFIX     ?= /usr/local

.PHONY: deps configure build install demo test test-sanitize test-tsan bench fuzz fuzz-corpus coverage clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Everything a program needs to use the reader, under PREFIX.
install: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

demo: build
	@scripts/demo $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DJPM_SANITIZE=ON -DJPM_BENCH=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The library's tests, threaded ones included, under ThreadSanitizer.
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJPM_TSAN=ON -DJPM_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target libjpm_tests fltjpm
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/libjpm/tsan.supp \
	  ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -R '^libjpm\.'

# Table of medians of the toolkit's operations, then the whole-process comparison.
bench: configure
	@bench/run $(BUILD)

# Every fuzz target for FUZZ_SECONDS each (in parallel), after replaying the corpus.
fuzz: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz build
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz corpus
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz replay
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz run $(FUZZ_SECONDS)

fuzz-corpus: deps
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz build
	@FUZZ_BUILD=$(FUZZ_BUILD) scripts/fuzz corpus

# Line and branch coverage of filter/ and toolkit/ for the tests and the corpus replay.
coverage: deps
	@COVER_BUILD=$(COVER_BUILD) scripts/coverage

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
