#!/usr/bin/env bash
# Fails when a source file outside swf/ and reslib/ decodes tag headers itself: the tag code in
# the upper ten bits of the header (a shift right by 6) and the length in the lower six (a mask
# of 0x3f). Every other part walks tags through swf/tag_walk.h; Kalvex keeps its own walk
# behind its C interface.
set -euo pipefail

root=${1:?usage: check-tag-walks.sh SOURCE_DIR}
cd "$root"

patterns=(-e '>>[[:space:]]*6([^0-9]|$)' -e '&[[:space:]]*(0[xX]3[fF]|63)([^0-9a-fA-FxX]|$)')

# The patterns must still describe the one walk there is, or this test would pass on nothing.
if ! grep -qE "${patterns[@]}" swf/tag_walk.cpp; then
    echo "swf/tag_walk.cpp no longer matches the tag-header patterns; update them" >&2
    exit 1
fi

mapfile -d '' sources < <(find . \( -path ./swf -o -path ./reslib -o -path './build*' -o -path ./.git \) -prune \
    -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0)
status=0
found=$(grep -nHE "${patterns[@]}" "${sources[@]}") || status=$?
if [ "$status" -gt 1 ]; then
    echo "grep failed ($status)" >&2
    exit 1
fi
if [ -n "$found" ]; then
    echo "tag headers decoded outside swf/ (walk tags with swf/tag_walk.h):" >&2
    echo "$found" >&2
    exit 1
fi
echo "no tag walk outside swf/ and reslib/ (${#sources[@]} files read)"
