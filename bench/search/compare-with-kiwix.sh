#!/usr/bin/env bash
# The rank of the page a reader wants, for the queries of
# real-book-queries.tsv, in `quire search` and in `kiwix-search` over the
# same folder made into a ZIM file by zimwriterfs; then, per book, how many
# queries each has in its top 1 and top 3, the stored index's size beside the
# book's, and the time of one `quire search` from process start (median of
# five), with the index stored in the book and built in memory (a book packed
# with --no-index), beside kiwix-search.
#   bench/search/compare-with-kiwix.sh BUILD_DIR [WORK_DIR] [BOOK...]
# (books and ZIM files already in WORK_DIR are used again; remove the .run
# files to pack again with another build).
# Needs the bench packages (scripts/install-deps.sh bench) and the doc
# packages named in the query list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
quire=$(cd "${1:?give the build folder}" && pwd)/bin/quire
work=${2:-$(mktemp -d /tmp/quire-kiwix-XXXXXX)}
shift 2 2> /dev/null || shift $#
mkdir -p "$work"

declare -A folders=([python]=/usr/share/doc/python3.11/html [sqlite]=/usr/share/doc/sqlite3
  [django]=/usr/share/doc/python-django-doc/html [glib]=/usr/share/doc/libglib2.0-doc
  [postgresql]=/usr/share/doc/postgresql-doc-15/html)
books=("$@")
[ ${#books[@]} -gt 0 ] || books=(python sqlite django glib postgresql)

# title FILE: the page's <title>, entities decoded, ASCII blanks run together
# (a no-break space stays, as kiwix-search prints it):
# kiwix-search lists pages by their titles.
title() {
  python3 -c 'import html, re, sys
found = re.search(r"<title>(.*?)</title>", open(sys.argv[1], errors="replace").read(), re.S | re.I)
print(re.sub(r"[ \t\r\n]+", " ", html.unescape(found.group(1))).strip() if found else "")' "$1"
}

# rank WANTED: the line number of WANTED among the lines on stdin, "-" when
# absent; letter case aside, since a book keeps its paths in small letters.
rank() {
  awk -v wanted="${1#/}" '{ sub(/^\//, ""); if (tolower($0) == tolower(wanted)) { print NR; found = 1; exit } }
    END { if (!found) print "-" }'
}

# median_seconds COMMAND...: the median wall time of five runs after one unmeasured.
median_seconds() {
  "$@" > /dev/null 2>&1 || true
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s%N)
    echo $(( end - start ))
  done | sort -n | sed -n 3p | awk '{ printf "%.3f", $1 / 1e9 }'
}

mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1e6 }'; }

for book in "${books[@]}"; do
  folder=${folders[$book]:-}
  [ -n "$folder" ] || { echo "$book: not a book this script knows"; continue; }
  [ -d "$folder" ] || { echo "$book: $folder missing (install its doc package)"; continue; }
  [ -f "$work/$book.zim" ] && [ -f "$work/$book.run" ] && [ -f "$work/$book-no-index.run" ] && continue
  if [ ! -d "$work/$book" ]; then
    # A copy without links leading outside, which either tool would refuse or lose.
    cp -rL "$folder" "$work/$book" 2> /dev/null || true
    convert -size 48x48 xc:white "$work/$book/zim-illustration.png"
  fi
  welcome=index.html
  [ -f "$work/$book/$welcome" ] || welcome=$(cd "$work/$book" && find . -name index.html | sort | sed -n "1s|^\./||p")
  "$quire" pack "$work/$book" -o "$work/$book.run" --viewer /bin/true --force --start-page "/$welcome" > /dev/null
  "$quire" pack "$work/$book" -o "$work/$book-no-index.run" --viewer /bin/true --force --no-index \
    --start-page "/$welcome" > /dev/null
  if [ ! -f "$work/$book.zim" ]; then
    zimwriterfs -w "$welcome" -I zim-illustration.png -l eng -t "$book" -d "$book docs" -c Debian -p Quire \
      "$work/$book" "$work/$book.zim" > /dev/null 2>&1
  fi
done

declare -A ourTop1 ourTop3 theirTop1 theirTop3 asked
printf '%-10s %-26s %-38s %6s %6s\n' book query "wanted page" quire kiwix
while IFS=$'\t' read -r book query wanted; do
  [[ -z $book || $book == \#* ]] && continue
  [[ " ${books[*]} " == *" $book "* ]] || continue
  [ -f "$work/$book.run" ] || continue
  path=${wanted#/}
  ours=$("$quire" search "$work/$book.run" "$query" 2> /dev/null | cut -f1 | rank "$path")
  theirs=$(kiwix-search "$work/$book.zim" "$query" 2> /dev/null | rank "$(title "$work/$book/$path")")
  printf '%-10s %-26s %-38s %6s %6s\n' "$book" "$query" "$wanted" "$ours" "$theirs"
  asked[$book]=$(( ${asked[$book]:-0} + 1 ))
  [ "$ours" = 1 ] && ourTop1[$book]=$(( ${ourTop1[$book]:-0} + 1 ))
  [[ $ours =~ ^[123]$ ]] && ourTop3[$book]=$(( ${ourTop3[$book]:-0} + 1 ))
  [ "$theirs" = 1 ] && theirTop1[$book]=$(( ${theirTop1[$book]:-0} + 1 ))
  [[ $theirs =~ ^[123]$ ]] && theirTop3[$book]=$(( ${theirTop3[$book]:-0} + 1 ))
done < "$here/real-book-queries.tsv"

echo
printf '%-10s %7s %12s %12s %12s %12s\n' book queries "quire 1st" "quire top 3" "kiwix 1st" "kiwix top 3"
for book in "${books[@]}"; do
  [ -n "${asked[$book]:-}" ] || continue
  printf '%-10s %7s %12s %12s %12s %12s\n' "$book" "${asked[$book]}" "${ourTop1[$book]:-0}" "${ourTop3[$book]:-0}" \
    "${theirTop1[$book]:-0}" "${theirTop3[$book]:-0}"
done

echo
printf '%-10s %9s %9s %9s %8s %9s %11s %10s %9s\n' book "book MB" "index MB" "index/" "ZIM MB" "book/ZIM" "stored s" "built s" "kiwix s"
printf '%-10s %9s %9s %9s %8s %9s %11s %10s %9s\n' "" "" "" "book" "" "" "" "" ""
for book in "${books[@]}"; do
  [ -f "$work/$book.run" ] || continue
  with=$(stat -c %s "$work/$book.run")
  without=$(stat -c %s "$work/$book-no-index.run")
  zim=$(stat -c %s "$work/$book.zim")
  stored=$(median_seconds "$quire" search "$work/$book.run" function)
  built=$(median_seconds "$quire" search "$work/$book-no-index.run" function)
  kiwix=$(median_seconds kiwix-search "$work/$book.zim" function)
  printf '%-10s %9s %9s %9s %8s %9s %11s %10s %9s\n' "$book" "$(mb "$with")" "$(mb $(( with - without )))" \
    "$(awk -v a=$(( with - without )) -v b="$without" 'BEGIN { printf "%.3f", a / b }')" "$(mb "$zim")" \
    "$(awk -v a="$with" -v b="$zim" 'BEGIN { printf "%.2f", a / b }')" "$stored" "$built" "$kiwix"
done
echo "(index MB: the book with its stored index less the book packed with --no-index; index/book against the latter;"
echo " times: one 'quire search BOOK function' from process start, median of five, wall clock)"
