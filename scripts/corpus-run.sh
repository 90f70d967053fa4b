#!/usr/bin/env bash
# Feeds every movie of the conformance corpus, the fuzz seed movies and the fuzzers' saved
# corpora (fuzz/corpus-*/, when present) through lumigrab-cli info, pictures, sounds,
# decompress and render. A command may refuse a movie (exit status 1); a crash, a sanitizer
# report, a wrong command line or a command running past its time limit fails the run.
#   scripts/corpus-run.sh [BUILD_DIR]   (default build-asan, as scripts/sanitize.sh leaves it)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build-asan}"
cli="$(realpath "$build_dir/cli/lumigrab-cli")"
conformance="${LUMIGRAB_CONFORMANCE_DIR:-../shared/conformance}"
time_limit="${LUMIGRAB_CORPUS_TIME_LIMIT:-120}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:exitcode=86}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:exitcode=87}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build_dir/fuzz/lumigrab_make_seeds" "$scratch/seeds" >/dev/null

list="$scratch/movies"
{
  if [ -d "$conformance" ]; then find "$conformance" -type f -name '*.swf'; fi
  find "$scratch/seeds" -type f
  find fuzz -mindepth 2 -maxdepth 2 -path 'fuzz/corpus-*' -type f
} >"$list"

# Runs every command over one movie in a folder of its own; prints one line per failure.
check_movie() {
  local movie="$1" work
  work="$(mktemp -d "$scratch/work.XXXXXX")"
  # A running fuzzer may drop a corpus file meanwhile.
  cp -- "$movie" "$work/movie.swf" 2>/dev/null || { rm -rf "$work"; return 0; }
  local -a commands=(
    "info $work/movie.swf"
    "pictures $work/movie.swf $work/pictures"
    "sounds $work/movie.swf $work/sounds"
    "decompress $work/movie.swf $work/decompressed"
    "render $work/movie.swf --frame 1 --width 160 -o $work/frame.png"
  )
  mkdir -p "$work/pictures" "$work/sounds" "$work/decompressed"
  local command status
  for command in "${commands[@]}"; do
    status=0
    # shellcheck disable=SC2086  # the command's words are split on purpose
    timeout --kill-after=10 "$time_limit" "$cli" $command >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -gt 1 ]; then
      echo "FAIL ($status) lumigrab-cli ${command%% *} on $movie"
      sed 's/^/    /' "$work/err" | head -40
    fi
  done
  rm -rf "$work"
}
export -f check_movie
export cli scratch time_limit

count=$(wc -l <"$list")
failures="$scratch/failures"
tr '\n' '\0' <"$list" | xargs -0 -P "$(nproc)" -n 1 bash -c 'check_movie "$1"' _ >"$failures"
if [ -s "$failures" ]; then
  cat "$failures"
  echo "corpus run: $(grep -c '^FAIL' "$failures") failures over $count movies"
  exit 1
fi
echo "corpus run: $count movies, 5 commands each, no failure"
