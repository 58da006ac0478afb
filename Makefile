# One word for each job; see README.md.
SHELL := /bin/bash
.PHONY: all demo check check-native check-octave check-windows check-package check-sanitize check-fuzz check-portable check-macos check-dialect check-msvc check-octave-windows check-arm64 fuzz bench dist clean

all:
	@scripts/ensure-deps all
	cmake -S . -B build/native && cmake --build build/native -j$$(nproc)
	cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake && cmake --build build/windows -j$$(nproc)
	scripts/octave-build

demo:
	@scripts/ensure-deps demo
	@scripts/octave-build
	@LC_ALL=C.UTF-8 octave-cli --no-gui --norc --quiet --eval "addpath(fullfile(pwd, 'toolbox')); vantrelDemo" \
	    2> >(grep -v '^error: ignoring const execution_exception' >&2)

check:
	@scripts/ensure-deps
	@scripts/check

check-native:
	@scripts/ensure-deps check-native
	@scripts/check native

check-octave:
	@scripts/ensure-deps check-octave
	@scripts/check octave

check-windows:
	@scripts/ensure-deps check-windows
	@scripts/check windows

check-package:
	@scripts/ensure-deps check-package
	@scripts/check package

check-sanitize:
	@scripts/ensure-deps check-sanitize
	@scripts/check sanitize

check-fuzz:
	@scripts/ensure-deps check-fuzz
	@scripts/check fuzz

check-portable:
	@scripts/ensure-deps check-portable
	@scripts/check portable

check-macos:
	@scripts/ensure-deps check-macos
	@scripts/check macos

check-dialect:
	@scripts/ensure-deps check-dialect
	@scripts/check dialect

check-msvc:
	@scripts/ensure-deps check-msvc
	@scripts/check msvc

check-octave-windows:
	@scripts/ensure-deps check-octave-windows
	@scripts/check octave-windows

check-arm64:
	@scripts/ensure-deps check-arm64
	@scripts/check arm64

# The fuzz target for as long as asked: make fuzz FUZZ_SECONDS=600
FUZZ_SECONDS ?= 600
fuzz:
	@scripts/ensure-deps fuzz
	@scripts/fuzz-tier $(FUZZ_SECONDS)

# Exits non-zero when a target is not met; make bench REPORT_ONLY=1 reports
# only, BENCH_ARGS=--benchmark_filter=REGEX runs a part.
bench:
	@scripts/ensure-deps bench
	cmake -S . -B build/bench -DVANTREL_BENCH=ON -DVANTREL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build/bench -j$$(nproc)
	@BENCH_ARGS='$(subst ','\'',$(BENCH_ARGS))' scripts/bench-run $(if $(filter-out 0,$(REPORT_ONLY)),--report-only)

dist:
	@scripts/ensure-deps dist
	@$(MAKE) --no-print-directory all
	@scripts/dist

clean:
	rm -rf build dist toolbox/*.mex
