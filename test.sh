#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The slow part: every real movie through render in the main build, the sanitizer build with
# its tests, then a tenth of the movies through every lumigrab-cli command there.
# LUMIGRAB_QUICK=1 skips it locally.
if [ "${LUMIGRAB_QUICK:-0}" != 1 ]; then
  ./scripts/corpus-run.sh build render
  ./scripts/sanitize.sh build-asan
  ./scripts/corpus-run.sh build-asan
fi
