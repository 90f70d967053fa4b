#!/usr/bin/env bash
# Builds everything but the Qt program and the benchmarks with AddressSanitizer and
# UndefinedBehaviorSanitizer (no recovery: the first report fails the test) in build-asan
# (or the folder given), then runs the whole test suite there.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-asan}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIGRAB_SANITIZE=ON -DLUMIGRAB_BUILD_APP=OFF -DLUMIGRAB_BUILD_BENCHMARKS=OFF \
  -DKALVEX_MINGW_CXX=OFF
cmake --build "$build_dir"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:exitcode=86}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=87}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}"
# The Windows DLL is not built here; the main build tests it.
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -E '^kalvex_windows_dll$'
