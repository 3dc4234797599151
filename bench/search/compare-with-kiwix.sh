#!/usr/bin/env bash
# The rank of the page a reader wants, for the queries of
# real-book-queries.tsv, in `quire search` and in `kiwix-search` over the
# same folder made into a ZIM file by zimwriterfs; and the time of one
# `quire search` from process start, with the index stored in the book and
# built in memory (a book packed with --no-index).
#   bench/search/compare-with-kiwix.sh BUILD_DIR [WORK_DIR]
# (books and ZIM files already in WORK_DIR are used again).
# Needs the bench packages (scripts/install-deps.sh bench) and the doc
# packages named in the query list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
quire=$(cd "${1:?give the build folder}" && pwd)/bin/quire
work=${2:-$(mktemp -d /tmp/quire-kiwix-XXXXXX)}
mkdir -p "$work"

declare -A folders=([python]=/usr/share/doc/python3.11/html [sqlite]=/usr/share/doc/sqlite3)

# title FILE: the page's <title>, blanks run together, entities decoded:
# kiwix-search lists pages by their titles.
title() {
  python3 -c 'import html, re, sys
found = re.search(r"<title>(.*?)</title>", open(sys.argv[1], errors="replace").read(), re.S | re.I)
print(html.unescape(" ".join(found.group(1).split())) if found else "")' "$1"
}

# rank WANTED: the line number of WANTED among the lines on stdin, "-" when absent.
rank() {
  awk -v wanted="${1#/}" '{ sub(/^\//, ""); if ($0 == wanted) { print NR; found = 1; exit } } END { if (!found) print "-" }'
}

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

for book in "${!folders[@]}"; do
  folder=${folders[$book]}
  [ -d "$folder" ] || { echo "$book: $folder missing (install its doc package)"; continue; }
  # What an earlier run left in WORK_DIR is used again.
  [ -f "$work/$book.zim" ] && [ -f "$work/$book.run" ] && [ -f "$work/$book-no-index.run" ] && continue
  # A copy without links leading outside, which either tool would refuse or lose.
  rm -rf "$work/$book"
  cp -rL "$folder" "$work/$book"
  convert -size 48x48 xc:white "$work/$book/zim-illustration.png"
  "$quire" pack "$work/$book" -o "$work/$book.run" --viewer /bin/true --force > /dev/null
  "$quire" pack "$work/$book" -o "$work/$book-no-index.run" --viewer /bin/true --force --no-index > /dev/null
  rm -f "$work/$book.zim"
  zimwriterfs -w index.html -I zim-illustration.png -l eng -t "$book" -d "$book docs" -c Debian -p Quire \
    "$work/$book" "$work/$book.zim" > /dev/null 2>&1
done

printf '%-8s %-28s %-32s %6s %6s\n' book query "wanted page" quire kiwix
while IFS=$'\t' read -r book query wanted; do
  [[ -z $book || $book == \#* ]] && continue
  [ -f "$work/$book.run" ] || continue
  path=${wanted#/}
  ours=$("$quire" search "$work/$book.run" "$query" 2> /dev/null | cut -f1 | rank "$path")
  theirs=$(kiwix-search "$work/$book.zim" "$query" 2> /dev/null | rank "$(title "$work/$book/$path")")
  printf '%-8s %-28s %-32s %6s %6s\n' "$book" "$query" "$wanted" "$ours" "$theirs"
done < "$here/real-book-queries.tsv"

echo
for book in "${!folders[@]}"; do
  [ -f "$work/$book.run" ] || continue
  stored=$(seconds "$quire" search "$work/$book.run" asyncio)
  built=$(seconds "$quire" search "$work/$book-no-index.run" asyncio)
  kiwix=$(seconds kiwix-search "$work/$book.zim" asyncio)
  printf '%s: one quire search from process start: stored index %.3f s, built in memory %.3f s (%.1fx); kiwix-search %.3f s\n' \
    "$book" "$stored" "$built" "$(echo "$built / $stored" | bc -l)" "$kiwix"
done
