#!/usr/bin/env bash
# The first search of a reader, from process start to results: one
# `quire search` on a book whose index is stored in it, against the same
# book packed with --no-index (the index then built in memory), on a
# generated book of 30,000 pages and on the Python documentation
# (python3-doc); and the stored index's size against the pages' visible
# text (search_index_size) and against the book. Prints figures; asserts nothing.
#   bench/search/first-search.sh BUILD_DIR [WORK_DIR]
# (books already in WORK_DIR are used again).
set -euo pipefail

build=$(cd "${1:?give the build folder}" && pwd)
quire=$build/bin/quire
work=${2:-$(mktemp -d /tmp/quire-first-search-XXXXXX)}
mkdir -p "$work"

# 30,000 pages of about 3 KB of documentation-like text each (generate-book.py).
[ -d "$work/generated" ] || python3 "$(dirname "$0")/generate-book.py" "$work/generated" 30000
declare -A folders=([generated]="$work/generated" [python]=/usr/share/doc/python3.11/html)

# median_seconds RUNS COMMAND...: the median wall time of RUNS runs after one unmeasured.
median_seconds() {
  local runs=$1
  shift
  "$@" > /dev/null 2>&1 || true
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( end - start ))
  done | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{ printf "%.3f", $1 / 1e9 }'
}

printf '%-10s %8s %9s %9s %10s %10s %12s %12s %8s\n' book pages "book MB" "index MB" "text MB" "index/text" \
  "stored s" "built s" "built/stored"
for book in generated python; do
  folder=${folders[$book]}
  [ -d "$folder" ] || { echo "$book: $folder missing (install its doc package)"; continue; }
  if [ ! -f "$work/$book.run" ] || [ ! -f "$work/$book-no-index.run" ]; then
    [ -d "$work/$book-copy" ] || cp -rL "$folder" "$work/$book-copy" 2> /dev/null || true
    # The generated book is packed plain: compressing 30,000 pages at zstd's
    # highest level takes many minutes, and its index is compressed either way.
    format=()
    [ "$book" = generated ] && format=(--format plain)
    "$quire" pack "$work/$book-copy" -o "$work/$book.run" --viewer /bin/true --force "${format[@]}" > /dev/null 2>&1
    "$quire" pack "$work/$book-copy" -o "$work/$book-no-index.run" --viewer /bin/true --force --no-index "${format[@]}" \
      > /dev/null 2>&1
  fi
  sizes=$("$build/bin/search_index_size" "$work/$book-copy")
  pages=$(echo "$sizes" | sed -n '1s/.*: \([0-9]*\) pages.*/\1/p')
  text=$(echo "$sizes" | sed -n '1s/.*HTML, \([0-9.]*\) MB of visible text.*/\1/p')
  with=$(stat -c %s "$work/$book.run")
  without=$(stat -c %s "$work/$book-no-index.run")
  index=$(awk -v a="$with" -v b="$without" 'BEGIN { printf "%.2f", (a - b) / 1e6 }')
  stored=$(median_seconds 5 "$quire" search "$work/$book.run" asyncio gather)
  built=$(median_seconds 3 "$quire" search "$work/$book-no-index.run" asyncio gather)
  printf '%-10s %8s %9.2f %9s %10s %10.3f %12s %12s %8.1f\n' "$book" "$pages" "$(awk -v a="$with" 'BEGIN { print a / 1e6 }')" \
    "$index" "$text" "$(awk -v a="$index" -v b="$text" 'BEGIN { print a / b }')" "$stored" "$built" \
    "$(awk -v a="$built" -v b="$stored" 'BEGIN { print a / b }')"
done
echo "(index MB: the book with its stored index less the same book packed with --no-index; text: the pages' visible"
echo " text; times: one 'quire search BOOK asyncio gather' from process start, wall clock, median of 5 stored, 3 built)"
