#!/usr/bin/env bash
# Sets up, builds a Release and starts Lumigrab.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIGRAB_BUILD_BENCHMARKS=OFF
cmake --build build-release
exec build-release/app/lumigrab "$@"
