#!/usr/bin/env bash
# Saves docs/batch_window.png: the batch window after a run over fixture movies, drawn on a
# virtual X server. Usage: app/batch/make_screenshot.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target batch_window_screenshot
mkdir -p "$root/docs"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x600x24" \
  "$build/app/batch/batch_window_screenshot" "$root/docs/batch_window.png"
echo "wrote $root/docs/batch_window.png"
