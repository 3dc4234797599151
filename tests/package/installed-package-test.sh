#!/usr/bin/env bash
# Makes the Debian package with CPack, unpacks it into a scratch root, and uses
# the installed quire as a user would: it packs the sample book without being
# told where the viewer is, lists it, extracts it and serves it to curl.
# lintian, man and bash-completion come with the test set of
# scripts/install-deps.sh; without them the test fails rather than skip.
# Usage: installed-package-test.sh BUILD_DIR SAMPLE_BOOK_DIR
set -euo pipefail

build=$1
sample=$2
scratch=$(mktemp -d /tmp/quire-package-test-XXXXXX)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null || true
        wait "$server" 2> /dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in lintian man; do
    command -v "$tool" > /dev/null || fail "$tool is missing: scripts/install-deps.sh test installs it"
done
[ -f /usr/share/bash-completion/bash_completion ] \
    || fail "bash-completion is missing: scripts/install-deps.sh test installs it"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
packages=("$scratch"/out/quire_*.deb)
[ -f "${packages[0]}" ] || fail "cpack made no quire_*.deb in $scratch/out"
package=${packages[0]}
echo "package: $(basename "$package")"

depends=$(dpkg-deb --field "$package" Depends)
echo "depends: $depends"
for needed in libgtk-3 libwebkit2gtk-4.1 libglib2.0 gstreamer1.0-plugins-good; do
    grep -q "$needed" <<< "$depends" || fail "the package does not depend on $needed"
done
# A book must start where the C++ bindings are not installed.
if grep -qE 'lib(gtk|gdk|atk|cairo|pango|glib|gio)mm|libsigc' <<< "$depends"; then
    fail "the package depends on a C++ binding library: $depends"
fi

# Debian's own check of the package: no error. (It warns when run as root; that is no finding.)
lintian --fail-on error "$package" > "$scratch/lintian.log" 2>&1 \
    || { cat "$scratch/lintian.log" >&2; fail "lintian finds errors in $(basename "$package")"; }
echo "lintian: $(grep -c '^[EW]:' "$scratch/lintian.log" || true) errors and warnings"
# Both programs read hostile input (books, requests): built with the distribution's hardening.
lintian --pedantic --display-info "$package" > "$scratch/lintian-all.log" 2>&1 || true
if grep -q 'hardening-' "$scratch/lintian-all.log"; then
    grep 'hardening-' "$scratch/lintian-all.log" >&2
    fail "lintian finds the programs of $(basename "$package") built without hardening"
fi

root=$scratch/root
dpkg -x "$package" "$root"
for file in usr/bin/quire usr/libexec/quire/quire-viewer usr/share/man/man1/quire.1.gz \
    usr/share/bash-completion/completions/quire usr/share/doc/quire/LICENSE usr/share/doc/quire/copyright \
    usr/share/doc/quire/changelog.gz usr/share/applications/quire.desktop usr/share/mime/packages/quire.xml \
    usr/share/thumbnailers/quire.thumbnailer usr/share/metainfo/org.example.quire.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/quire.svg usr/share/icons/hicolor/256x256/apps/quire.png; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
[ -x "$root/usr/libexec/quire/quire-viewer" ] || fail "the installed viewer is not executable"
grep -q "MIT License" "$root/usr/share/doc/quire/LICENSE" || fail "the licence is not the MIT licence"

# The README and the documents it links to, every link between them leading to a file the package holds.
doc=$root/usr/share/doc/quire
[ -f "$doc/README.md" ] || fail "the package has no /usr/share/doc/quire/README.md"
links=0
for page in "$doc/README.md" "$doc"/docs/*.md; do
    [ -f "$page" ] || fail "the package has no documents beside its README (no $page)"
    while IFS= read -r target; do
        target=${target%%#*}
        case $target in "" | *:*) continue ;; esac
        [ -f "$(dirname "$page")/$target" ] \
            || fail "the installed ${page#"$doc"/} links to $target, which the package does not hold"
        links=$((links + 1))
    done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\((.*)\)$/\1/')
done
[ "$links" -gt 0 ] || fail "the installed README links to no document"
echo "documents: README.md and $(ls "$doc"/docs/*.md | wc -l) under docs/, $links links between them"

commands="pack list serve check extract cat search open thumbnail"

# The man page names every command, and man renders it without a warning.
man_page=$root/usr/share/man/man1/quire.1.gz
for command in $commands; do
    zcat "$man_page" | grep -q "^\.BI \"$command " || fail "the man page does not describe '$command'"
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man_page" 2>&1 > /dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"

# The completion loads and offers the commands.
offered=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_WORDS=(quire ""); COMP_CWORD=1; COMP_LINE="quire "; COMP_POINT=6; _quire; echo "${COMPREPLY[*]}"' _ \
    "$root/usr/share/bash-completion/completions/quire")
for command in $commands; do
    grep -qw "$command" <<< "$offered" || fail "the completion does not offer '$command' (offered: $offered)"
done

quire=$root/usr/bin/quire
book=$scratch/sample.run
"$quire" pack "$sample" -o "$book" --title "Installed" --start-page /index.html \
    || fail "the installed quire could not pack $sample without --viewer"
# A compact book carries the installed viewer compressed behind its
# launcher: the 24-byte header follows where the launcher's ELF file ends.
elf_field() {
    LC_ALL=C readelf -h "$book" | sed -n "s/^ *$1: *\([0-9]*\).*/\1/p"
}
launcher_end=$(($(elf_field "Start of section headers") + $(elf_field "Number of section headers") \
    * $(elf_field "Size of section headers")))
bytes_of_book() {
    dd if="$book" iflag=skip_bytes,count_bytes skip="$1" count="$2" status=none
}
[ "$(bytes_of_book "$launcher_end" 8)" = "QuireVw2" ] \
    || fail "no viewer header follows the book's launcher at offset $launcher_end"
stored=$(od -An -t u8 -j $((launcher_end + 8)) -N 8 "$book" | tr -d ' ')
bytes_of_book $((launcher_end + 24)) "$stored" | xz -d -q -c > "$scratch/unpacked-viewer" \
    || fail "the book's compressed viewer does not decompress"
cmp -s "$scratch/unpacked-viewer" "$root/usr/libexec/quire/quire-viewer" \
    || fail "the book does not carry the installed viewer"
# A plain book begins with the installed viewer itself.
viewer_size=$(stat -c %s "$root/usr/libexec/quire/quire-viewer")
"$quire" pack "$sample" -o "$scratch/plain.run" --format plain --title "Installed" --start-page /index.html > /dev/null \
    || fail "the installed quire could not pack a plain book of $sample"
cmp -s -n "$viewer_size" "$scratch/plain.run" "$root/usr/libexec/quire/quire-viewer" \
    || fail "the plain book does not begin with the installed viewer"
[ -x "$book" ] || fail "the book is not executable"

listing=$("$quire" list "$book" --json) || fail "the installed quire could not list the book"
grep -q '"/index.html"' <<< "$listing" || fail "the listing has no /index.html: $listing"
grep -q '"Installed"' <<< "$listing" || fail "the listing has not the title: $listing"

"$quire" extract "$book" "$scratch/extracted" > /dev/null || fail "the installed quire could not extract the book"
cmp -s "$scratch/extracted/index.html" "$sample/index.html" || fail "the extracted index.html is not the sample's"
grep -q "^title=Installed$" "$scratch/extracted/quire.ini" || fail "the extracted quire.ini has not the title"

"$quire" serve "$book" > "$scratch/url" 2> "$scratch/serve.err" &
server=$!
for _ in $(seq 200); do
    [ -s "$scratch/url" ] && break
    kill -0 "$server" 2> /dev/null || fail "quire serve ended: $(cat "$scratch/serve.err")"
    sleep 0.05
done
url=$(head -n 1 "$scratch/url")
[[ $url == http://127.0.0.1:*/index.html ]] || fail "quire serve printed '$url', not the start page's address"
curl -s --max-time 20 -o "$scratch/index.html" "$url" || fail "curl could not fetch $url"
cmp -s "$scratch/index.html" "$sample/index.html" || fail "$url is not the sample's index.html"

echo "the installed quire packed, listed, extracted and served the sample book"
