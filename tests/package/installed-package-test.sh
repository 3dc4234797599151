#!/usr/bin/env bash
# Makes the Debian package with CPack, unpacks it into a scratch root, and uses
# the installed quire as a user would: it packs the sample book without being
# told where the viewer is, lists it, and serves it to curl.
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

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 \
    || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
packages=("$scratch"/out/quire_*.deb)
[ -f "${packages[0]}" ] || fail "cpack made no quire_*.deb in $scratch/out"
package=${packages[0]}
echo "package: $(basename "$package")"

depends=$(dpkg-deb --field "$package" Depends)
echo "depends: $depends"
for needed in libgtkmm-3.0 libwebkit2gtk-4.1 libglib2.0 gstreamer1.0-plugins-good; do
    grep -q "$needed" <<< "$depends" || fail "the package does not depend on $needed"
done

root=$scratch/root
dpkg -x "$package" "$root"
for file in usr/bin/quire usr/libexec/quire/quire-viewer usr/share/man/man1/quire.1 \
    usr/share/bash-completion/completions/quire usr/share/doc/quire/LICENSE; do
    [ -f "$root/$file" ] || fail "the package has no /$file"
done
[ -x "$root/usr/libexec/quire/quire-viewer" ] || fail "the installed viewer is not executable"
grep -q "MIT License" "$root/usr/share/doc/quire/LICENSE" || fail "the licence is not the MIT licence"

# The man page names every command, and man renders it without a warning.
for command in pack list serve search; do
    grep -q "^\.BI \"$command " "$root/usr/share/man/man1/quire.1" || fail "the man page does not describe '$command'"
done
if command -v man > /dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/quire.1" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man reports: $warnings"
fi

# The completion loads and offers the commands.
if [ -f /usr/share/bash-completion/bash_completion ]; then
    offered=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
        COMP_WORDS=(quire ""); COMP_CWORD=1; COMP_LINE="quire "; COMP_POINT=6; _quire; echo "${COMPREPLY[*]}"' _ \
        "$root/usr/share/bash-completion/completions/quire")
    for command in pack list serve search; do
        grep -qw "$command" <<< "$offered" || fail "the completion does not offer '$command' (offered: $offered)"
    done
fi

quire=$root/usr/bin/quire
book=$scratch/sample.run
"$quire" pack "$sample" -o "$book" --title "Installed" --start-page /index.html \
    || fail "the installed quire could not pack $sample without --viewer"
viewer_size=$(stat -c %s "$root/usr/libexec/quire/quire-viewer")
cmp -s -n "$viewer_size" "$book" "$root/usr/libexec/quire/quire-viewer" \
    || fail "the book does not begin with the installed viewer"
[ -x "$book" ] || fail "the book is not executable"

listing=$("$quire" list "$book" --json) || fail "the installed quire could not list the book"
grep -q '"/index.html"' <<< "$listing" || fail "the listing has no /index.html: $listing"
grep -q '"Installed"' <<< "$listing" || fail "the listing has not the title: $listing"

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

echo "the installed quire packed, listed and served the sample book"
