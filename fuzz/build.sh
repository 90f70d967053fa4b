#!/usr/bin/env bash
# Configures and builds the libFuzzer targets with clang in their own build folder
# (default build-fuzz beside the sources; the first argument overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-fuzz}"
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# Pixel loops are left out of the coverage the fuzzer steers by (see the list for why).
flags+=" -fsanitize-coverage-ignorelist=$PWD/fuzz/coverage-ignorelist.txt"
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DLUMIGRAB_FUZZ=ON -DLUMIGRAB_BUILD_APP=OFF -DLUMIGRAB_BUILD_BENCHMARKS=OFF \
  -DKALVEX_MINGW_CXX=OFF
cmake --build "$build_dir" -j2 --target lumigrab_make_seeds \
  fuzz_kalvex_changeform fuzz_kalvex_changemx fuzz_kalvex_exe2swf fuzz_kalvex_expic \
  fuzz_kalvex_exsound fuzz_movieinfo fuzz_swf fuzz_render fuzz_abc fuzz_avm2
