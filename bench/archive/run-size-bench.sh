#!/usr/bin/env bash
# Book size and pack time on real documentation sets, side by side with the
# same folder as a ZIM file (zimwriterfs, which also builds a full-text
# index) and as tar | zstd -19. Prints figures from one run; asserts nothing.
# Usage: bench/archive/run-size-bench.sh [BUILD_DIR] [SET...]
# A SET is one of the names below; the default is every set installed.
set -euo pipefail

"$(dirname "$0")/../../scripts/install-deps.sh" bench

build=${1:-build}
shift || true
quire=$build/bin/quire
viewer=$build/bin/quire-viewer
for program in zimwriterfs zstd tar convert "$quire" "$viewer"; do
    command -v "$program" > /dev/null || { echo "missing: $program" >&2; exit 1; }
done

# name:folder (packed from a copy with links followed, as an author would)
sets=(
    "python:/usr/share/doc/python3.11/html"
    "django:/usr/share/doc/python-django-doc/html"
    "gtk4:/usr/share/doc/libgtk-4-doc"
    "glib:/usr/share/doc/libglib2.0-doc"
    "sqlite:/usr/share/doc/sqlite3"
    "postgresql:/usr/share/doc/postgresql-doc-15/html"
    "rust:/usr/share/doc/rust-doc/html"
)
wanted=("$@")

work=$(mktemp -d /tmp/quire-size-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

mb() { awk -v b="$1" 'BEGIN { printf "%.2f", b / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.1f", (e - s) / 1e9 }'; }

printf "%-11s %7s %8s %8s %8s %8s %8s %8s %10s %10s %7s %7s\n" set files folder plain compact "no index" zim tar.zst \
    "book/zim" "book/tzst" "pack s" "zim s"
for entry in "${sets[@]}"; do
    name=${entry%%:*}
    folder=${entry#*:}
    if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then
        continue
    fi
    [ -d "$folder" ] || { echo "$name: $folder is not installed, skipped"; continue; }
    source=$work/$name
    # Links that lead nowhere (to documentation not installed) stay behind.
    cp -rL "$folder" "$source" 2> /dev/null || true
    # zimwriterfs asks for a 48x48 picture; it goes into every format.
    convert -size 48x48 xc:white "$source/quire-bench-icon.png"
    # zimwriterfs stops at a refresh page it cannot follow (rust-doc has
    # some); every format gets the copy with those mended.
    mended=$("$(dirname "$0")/fix-refresh-redirects.py" "$source")
    [ "$mended" = 0 ] || echo "$name: $mended refresh pages mended for zimwriterfs"
    welcome=index.html
    [ -f "$source/$welcome" ] || welcome=$(cd "$source" && find . -name "*.html" | sort | sed -n "1s|^\./||p")
    # Paths that differ only in case (gi-docgen writes such twins) cannot
    # share a book, whose paths ignore case: the first of each is kept, the
    # rest left out by --exclude, as the packer's message advises, and taken
    # out of the folder the other formats get once the books are made.
    twins=()
    excludes=()
    while IFS= read -r twin; do
        twins+=("$source/$twin")
        excludes+=(--exclude "/$twin")
    done < <(cd "$source" && find . -type f | sed 's|^\./||' | sort -f | awk '{ low = tolower($0) } low == last { print } { last = low }')
    [ ${#twins[@]} -eq 0 ] || echo "$name: ${#twins[@]} files whose paths differ from another only in case left out"
    files=$(($(find "$source" -type f | wc -l) - ${#twins[@]}))
    folderBytes=$(($(du -sb "$source" | cut -f1) - $(cat /dev/null "${twins[@]}" | wc -c)))

    start=$(date +%s%N)
    if ! "$quire" pack "$source" -o "$work/$name.compact" --viewer "$viewer" --include-hidden --start-page "/$welcome" \
        --title "$name" "${excludes[@]}" > /dev/null 2> "$work/compact-error"; then
        echo "$name: quire pack refuses the folder: $(tail -1 "$work/compact-error")"
        rm -rf "$source"
        continue
    fi
    end=$(date +%s%N)
    packTime=$(seconds "$start" "$end")
    compact=$(stat -c %s "$work/$name.compact")
    # The same book without its stored search index, to tell what the
    # entries take from what the index adds.
    "$quire" pack "$source" -o "$work/$name.noindex" --viewer "$viewer" --include-hidden --start-page "/$welcome" \
        --title "$name" --no-index "${excludes[@]}" > /dev/null 2>&1
    noIndex=$(stat -c %s "$work/$name.noindex")
    rm -f "$work/$name.noindex"
    plain=-
    if "$quire" pack "$source" -o "$work/$name.plain" --viewer "$viewer" --include-hidden --start-page "/$welcome" \
        --title "$name" --format plain "${excludes[@]}" > /dev/null 2> "$work/plain-error"; then
        plain=$(mb "$(stat -c %s "$work/$name.plain")")
    fi
    rm -f "$work/$name.plain"
    [ ${#twins[@]} -eq 0 ] || rm -f "${twins[@]}"

    start=$(date +%s%N)
    zimwriterfs --welcome="$welcome" --illustration=quire-bench-icon.png --language=eng --title="$name" \
        --description="$name documentation" --creator=bench --publisher=bench --name="$name" \
        "$source" "$work/$name.zim" > /dev/null 2>&1
    end=$(date +%s%N)
    zimTime=$(seconds "$start" "$end")
    zim=$(stat -c %s "$work/$name.zim")
    tar -C "$work" -cf - "$name" | zstd -19 -q -T1 -o "$work/$name.tar.zst"
    tzst=$(stat -c %s "$work/$name.tar.zst")

    printf "%-11s %7s %8s %8s %8s %8s %8s %8s %10s %10s %7s %7s\n" "$name" "$files" "$(mb "$folderBytes")" "$plain" \
        "$(mb "$compact")" "$(mb "$noIndex")" "$(mb "$zim")" "$(mb "$tzst")" "$(ratio "$compact" "$zim")" "$(ratio "$compact" "$tzst")" \
        "$packTime" "$zimTime"
    rm -rf "$source" "$work/$name".*
done
echo "sizes in MB (10^6 bytes); compact is the book as packed by default (with its search index), no index the same"
echo "book packed with --no-index; book/zim and book/tzst compare the default book; a compact book begins with the viewer compressed behind its launcher, the archive right after it (a plain book with the viewer itself, $(mb "$(stat -c %s "$viewer")") MB here); pack s and zim s: wall-clock seconds of quire pack and zimwriterfs on this machine"
