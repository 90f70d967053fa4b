#!/usr/bin/env bash
# Runs fuzz targets one after another, each for SECONDS (default 600), built by fuzz/build.sh.
#   fuzz/run.sh [SECONDS [TARGET...]]
# Each target keeps what it learns in fuzz/corpus-TARGET/ (not in git) and starts from the
# seed movies and the conformance movies; crash inputs and logs go into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
build_dir="${LUMIGRAB_FUZZ_BUILD:-build-fuzz}"
conformance="${LUMIGRAB_CONFORMANCE_DIR:-../shared/conformance}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_kalvex_changeform fuzz_kalvex_changemx fuzz_kalvex_exe2swf fuzz_kalvex_expic
           fuzz_kalvex_exsound fuzz_movieinfo fuzz_swf fuzz_render fuzz_abc fuzz_avm2)
fi

seeds="$build_dir/fuzz/seeds"
"$build_dir/fuzz/lumigrab_make_seeds" "$seeds"
# The conformance folder also holds reference pictures: only its movies are seeds.
conformance_seeds="$build_dir/fuzz/conformance-seeds"
rm -rf "$conformance_seeds" && mkdir -p "$conformance_seeds"
if [ -d "$conformance" ]; then
  find "$conformance" -name '*.swf' -type f | while read -r movie; do
    ln -s "$(realpath "$movie")" "$conformance_seeds/$(echo "${movie#"$conformance"/}" | tr / _)"
  done
fi

export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}"
status=0
for target in "${targets[@]}"; do
  corpus="fuzz/corpus-$target"
  artifacts="$build_dir/fuzz/artifacts/$target"
  log="$build_dir/fuzz/logs/$target.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  echo "fuzz: $target for ${seconds}s (log $log)"
  if "$build_dir/fuzz/$target" "$corpus" "$seeds" "$conformance_seeds" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" >"$log" 2>&1; then
    result="no finding"
  else
    result="FINDING in $artifacts"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  echo "fuzz: $target: ${runs:-?} runs, ${speed:-?} exec/s, $result"
done
exit $status
