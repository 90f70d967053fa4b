#!/usr/bin/env bash
# Takes the README's screenshot: the main window previewing the demo movie with its
# properties in the memo, drawn on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIGRAB_BUILD_BENCHMARKS=OFF
cmake --build build-release --target lumigrab_screenshot
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" build-release/app/lumigrab_screenshot docs/main-window.png
echo "screenshot: docs/main-window.png"
