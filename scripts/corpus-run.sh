#!/usr/bin/env bash
# Feeds movies through lumigrab-cli. A command may refuse a movie (exit status 1); a crash, a
# sanitizer report, a wrong command line or a command running past its time limit fails the run.
#   scripts/corpus-run.sh [BUILD_DIR] [MODE]
# MODE "all" (the default): the conformance movies, the fuzz seed movies, the fuzzers' saved
# corpora (fuzz/corpus-*/, when present) and a fixed tenth of the real movies (every tenth
# by name) through info, pictures, sounds, decompress, render and video; meant for the sanitizer
# build (BUILD_DIR defaults to build-asan, as scripts/sanitize.sh leaves it).
# MODE "render": every real movie and every conformance movie through render alone; meant for
# the main build.
# The closing line says how many movies render read with repairs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-asan}"
mode="${2:-all}"
cli="$(realpath "$build_dir/cli/lumigrab-cli")"
conformance="${LUMIGRAB_CONFORMANCE_DIR:-../shared/conformance}"
movies="${LUMIGRAB_MOVIES_DIR:-../shared/movies}"
time_limit="${LUMIGRAB_CORPUS_TIME_LIMIT:-120}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:exitcode=86}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=87}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

list="$scratch/movies"
real_movies() {
  if [ -d "$movies" ]; then find "$movies" -type f -name '*.swf' | LC_ALL=C sort; fi
}
{
  if [ -d "$conformance" ]; then find "$conformance" -type f -name '*.swf'; fi
  case "$mode" in
    render) real_movies ;;
    all)
      "$build_dir/fuzz/lumigrab_make_seeds" "$scratch/seeds" >/dev/null
      find "$scratch/seeds" -type f
      find fuzz -mindepth 2 -maxdepth 2 -path 'fuzz/corpus-*' -type f
      real_movies | awk 'NR % 10 == 1'
      ;;
    *) echo "corpus-run.sh: unknown mode $mode (all or render)" >&2; exit 2 ;;
  esac
} >"$list"

# Runs the mode's commands over one movie in a folder of its own; prints one line per
# failure, and "REPAIRED" when render read the movie with repairs.
check_movie() {
  local movie="$1" work
  work="$(mktemp -d "$scratch/work.XXXXXX")"
  # A running fuzzer may drop a corpus file meanwhile.
  cp -- "$movie" "$work/movie.swf" 2>/dev/null || { rm -rf "$work"; return 0; }
  local -a commands=("render $work/movie.swf --frame 1 --width 160 -o $work/frame.png")
  if [ "$mode" = all ]; then
    commands+=(
      "info $work/movie.swf"
      "pictures $work/movie.swf $work/pictures"
      "sounds --wav $work/movie.swf $work/sounds"
      "video $work/movie.swf --duration 1 --width 160 --jobs 1 -o $work/movie.mp4"
      "decompress $work/movie.swf $work/decompressed"
    )
    mkdir -p "$work/pictures" "$work/sounds" "$work/decompressed"
  fi
  local command status
  for command in "${commands[@]}"; do
    status=0
    # shellcheck disable=SC2086  # the command's words are split on purpose
    timeout --kill-after=10 "$time_limit" "$cli" $command >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -gt 1 ]; then
      echo "FAIL ($status) lumigrab-cli ${command%% *} on $movie"
      sed 's/^/    /' "$work/err" | head -40
    elif [ "${command%% *}" = render ] && grep -q '^lumigrab-cli: warning: .*: read with ' "$work/err"; then
      echo "REPAIRED $movie"
    fi
  done
  rm -rf "$work"
}
export -f check_movie
export cli scratch time_limit mode

count=$(wc -l <"$list")
results="$scratch/results"
start=$SECONDS
tr '\n' '\0' <"$list" | xargs -0 -P "$(nproc)" -n 1 bash -c 'check_movie "$1"' _ >"$results"
failures=$(grep -c '^FAIL' "$results" || true)
repaired=$(grep -c '^REPAIRED' "$results" || true)
grep -v '^REPAIRED' "$results" || true
summary="$count movies ($mode) in $((SECONDS - start)) s, $failures failures, $repaired read with repairs"
if [ "$failures" -gt 0 ]; then
  echo "corpus run: $summary"
  exit 1
fi
echo "corpus run: $summary"
