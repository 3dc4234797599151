#!/usr/bin/env bash
# A generated folder of many small pages with 60 to 120 character paths
# (200,000 by default): pack time, book size, that list --json shows every
# entry, and against a 100-file book made the same way: the viewer's start to
# its start page's document-complete (viewer_start_bench, under xvfb-run when
# there is no display) and the time to open the book and read its start page
# (quire cat). Prints figures; asserts nothing.
# Usage: bench/archive/run-many-files-bench.sh [BUILD_DIR] [FILES] [VIEWER_RUNS]
set -euo pipefail

build=${1:-build}
count=${2:-200000}
viewer_runs=${3:-11}
quire=$build/bin/quire
viewer_bench=$build/bin/viewer_start_bench
command -v "$quire" > /dev/null || { echo "missing: $quire" >&2; exit 1; }
work=$(mktemp -d /tmp/quire-many-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '\x7fELF' > "$work/viewer"

# make_tree DIR N: N pages below folders named so paths run 60 to 120 characters.
make_tree() {
    python3 - "$1" "$2" << 'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(root, exist_ok=True)
with open(os.path.join(root, "index.html"), "w") as f:
    f.write("<html><body><h1>Start</h1></body></html>\n")
for i in range(count - 1):
    folder = os.path.join(root, "module_%03d" % (i % 500), "generated_documentation_folder")
    name = "item_%07d_" % i + "x" * (i % 61) + ".html"
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "w") as f:
        f.write("<html><body><p>Item %d returns the value for its key.</p></body></html>\n" % i)
PY
}

seconds_since() { awk -v s="$1" -v e="$(date +%s%N)" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'; }

# Best of five: the time to open the book and send its start page to /dev/null.
open_time() {
    local best=
    for _ in 1 2 3 4 5; do
        local start
        start=$(date +%s%N)
        "$quire" cat "$1" /index.html > /dev/null
        local took
        took=$(seconds_since "$start")
        best=$(awk -v a="$took" -v b="${best:-$took}" 'BEGIN { print (a < b) ? a : b }')
    done
    echo "$best"
}

# The median of the viewer's start to the start page complete, in ms.
viewer_time() {
    local runner=()
    [ -n "${DISPLAY:-}" ] || runner=(xvfb-run -a)
    "${runner[@]}" "$viewer_bench" "$1" "$2" "$viewer_runs" | awk '/^book start to start page complete:/ { print $(NF - 1) }'
}

make_tree "$work/small" 100
echo "making $count files ..."
make_tree "$work/many" "$count"
"$quire" pack "$work/small" -o "$work/small.book" --viewer "$work/viewer" --seed 1 > /dev/null
start=$(date +%s%N)
"$quire" pack "$work/many" -o "$work/many.book" --viewer "$work/viewer" --seed 1 > /dev/null
pack=$(seconds_since "$start")
listed=$("$quire" list --json "$work/many.book" | grep -o '"path": ' | wc -l)
small=$(open_time "$work/small.book")
many=$(open_time "$work/many.book")
echo "files: $count, listed by list --json: $listed"
echo "pack: $pack s, book: $(stat -c %s "$work/many.book") bytes, folder: $(du -sb "$work/many" | cut -f1) bytes"
if [ -x "$viewer_bench" ] && { [ -n "${DISPLAY:-}" ] || command -v xvfb-run > /dev/null; }; then
    small_view=$(viewer_time "$work/small.book" "$work/small/index.html")
    many_view=$(viewer_time "$work/many.book" "$work/many/index.html")
    echo "viewer start to start page complete: $count files $many_view ms, 100 files $small_view ms, ratio $(awk -v a="$many_view" -v b="$small_view" 'BEGIN { printf "%.2f", a / b }') (goal: under 1.5)"
else
    echo "viewer start: not measured ($viewer_bench or a display / xvfb-run is missing; build with -DQUIRE_BUILD_BENCH=ON)"
fi
echo "open and read the start page (quire cat): $count files $many s, 100 files $small s, ratio $(awk -v a="$many" -v b="$small" 'BEGIN { printf "%.2f", a / b }')"
