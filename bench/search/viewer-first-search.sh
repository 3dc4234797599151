#!/usr/bin/env bash
# The reader's first whole-book search in the viewer, Ctrl+Shift+F and a word
# to the pages listed (first_search_bench), on the generated 30,000-page book
# with its index stored, beside the same book packed with --no-index (the
# index then built in memory) and beside a book of its first 100 pages.
# Prints figures; asserts nothing. Needs an X server: it runs under xvfb-run.
#   bench/search/viewer-first-search.sh BUILD_DIR [WORK_DIR] [RUNS]
# (folders and books already in WORK_DIR are used again).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?give the build folder}" && pwd)
quire=$build/bin/quire
work=${2:-$(mktemp -d /tmp/quire-viewer-first-search-XXXXXX)}
runs=${3:-7}
mkdir -p "$work"

[ -d "$work/generated" ] || python3 "$here/generate-book.py" "$work/generated" 30000
[ -d "$work/generated-100" ] || python3 "$here/generate-book.py" "$work/generated-100" 100
# Packed plain: compressing 30,000 pages at zstd's highest level takes many
# minutes, and the index is compressed either way. The books' own viewer is
# not run: the benchmark runs the viewer it is built with on each book file.
pack() {
  [ -f "$2" ] || "$quire" pack "$1" -o "$2" --viewer /bin/true --force --format plain "${@:3}" > /dev/null
}
pack "$work/generated" "$work/generated.run"
pack "$work/generated" "$work/generated-no-index.run" --no-index
pack "$work/generated-100" "$work/generated-100.run"
xvfb-run -a "$build/bin/first_search_bench" --runs "$runs" --word asyncio \
  "$work/generated.run" "$work/generated-100.run" "$work/generated-no-index.run"
