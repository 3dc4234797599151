#!/usr/bin/env bash
# A book opens like a document. Installs the build into a private prefix, makes
# the desktop look there only (XDG_DATA_DIRS, its own mime database, its own
# mimeapps.list) and then uses it as a file manager would: the type of a book
# with and without its execute bit, `gio open` on a book, `quire open` on a
# file that is no book and on a book on a noexec mount, and the thumbnailer on
# a good book and on hostile ones. Needs an X display (xvfb-run), xdotool,
# gio, update-mime-database, desktop-file-validate, appstreamcli, readelf and
# ImageMagick: scripts/install-deps.sh test installs them.
# QUIRE_DESKTOP_SHOTS=DIR keeps a screenshot of the opened book and its thumbnail there.
# Usage: desktop-integration-test.sh BUILD_DIR SAMPLE_BOOK_DIR
set -euo pipefail

build=$1
sample=$2
scratch=$(mktemp -d /tmp/quire-desktop-test-XXXXXX)
mounted=""
viewers=()
cleanup() {
    for pid in "${viewers[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    if [ -n "$mounted" ]; then
        umount "$mounted" 2> /dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for tool in xdotool gio update-mime-database desktop-file-validate appstreamcli readelf identify convert; do
    command -v "$tool" > /dev/null || fail "$tool is missing: scripts/install-deps.sh test installs it"
done
[ -n "${DISPLAY:-}" ] || fail "no X display: run the test under xvfb-run"

# until_true SECONDS_LEFT COMMAND...: runs the command every POLL seconds (0.1 unless set) until it
# succeeds; fails after the time.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep "${POLL:-0.1}"
    done
}

# The window of this exact title, once one is visible.
window_titled() {
    xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1
}
has_window() {
    [ -n "$(window_titled "$1")" ]
}

# Ends a viewer that is not our child (gio open starts it) and waits for it.
end_viewer() {
    kill -TERM "$1" 2> /dev/null || true
    until_true 20 bash -c "! kill -0 $1 2> /dev/null" || fail "the viewer $1 did not end"
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 \
    || { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
share=$prefix/share
for file in applications/quire.desktop mime/packages/quire.xml thumbnailers/quire.thumbnailer \
    metainfo/org.example.quire.metainfo.xml icons/hicolor/scalable/apps/quire.svg \
    icons/hicolor/48x48/apps/quire.png icons/hicolor/256x256/apps/quire.png; do
    [ -f "$share/$file" ] || fail "the installation has no share/$file"
done
desktop-file-validate "$share/applications/quire.desktop" || fail "desktop-file-validate finds faults"
appstreamcli validate --no-net --pedantic "$share/metainfo/org.example.quire.metainfo.xml" > "$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log" >&2; fail "appstreamcli finds faults in the metainfo"; }

# The desktop sees the prefix and nothing of the machine's user.
export XDG_DATA_DIRS=$share:/usr/share
update-mime-database "$share/mime"
export XDG_DATA_HOME=$scratch/data-home
export XDG_CONFIG_HOME=$scratch/config
export TMPDIR=$scratch/tmp
export PATH=$prefix/bin:$PATH
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$TMPDIR"
printf '[Default Applications]\napplication/x-quire-book=quire.desktop;\n' > "$XDG_CONFIG_HOME/mimeapps.list"

quire=$prefix/bin/quire
viewer=$prefix/libexec/quire/quire-viewer
title="Desk Test Book"
book=$scratch/downloaded.run
"$quire" pack "$sample" -o "$book" --title "$title" --start-page /index.html --splash Default > /dev/null \
    || fail "the installed quire could not pack the sample book"
# As a download arrives: no execute bit.
chmod a-x "$book"

# The note that names the type lies in the viewer's first 4 KB, and so in every book's.
readelf -n "$viewer" | grep -q "^  Quire " || fail "the viewer has no Quire note: $(readelf -n "$viewer")"
note_hex=$(readelf -S -W "$viewer" | sed -n 's/^ *\[ *[0-9]*\] \.note\.quire  *[A-Z]*  *[0-9a-f]*  *\([0-9a-f]*\) .*/\1/p')
note_offset=$((16#${note_hex:-ffffffff}))
[ "$note_offset" -lt 4096 ] || fail "the .note.quire section is at offset '$note_offset', not in the first 4 KB"
marker_offset=$(grep -obUa -m 1 "application/x-quire-book" "$book" | head -n 1 | cut -d: -f1)
[ -n "$marker_offset" ] && [ "$marker_offset" -lt 4096 ] || fail "the note's text is at offset '$marker_offset' of the book"

content_type() {
    gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'
}
cp "$book" "$scratch/executable.run"
chmod a+x "$scratch/executable.run"
while read -r file expected; do
    [ "$(content_type "$file")" = "$expected" ] || fail "$file is $(content_type "$file"), not $expected"
done << EOF
$book application/x-quire-book
$scratch/executable.run application/x-quire-book
/bin/ls application/x-executable
$quire application/x-executable
EOF
defaults=$(gio mime application/x-quire-book 2>&1) || true
grep -q "quire.desktop" <<< "$defaults" || fail "quire.desktop is not the default for books: $defaults"
echo "types: a book is application/x-quire-book with or without its execute bit; /bin/ls is not"

# gio open: the installed viewer shows the book, which is never run itself.
gio open "$book" || fail "gio open $book failed"
until_true 60 has_window "$title" || fail "no window titled '$title' after gio open"
window=$(window_titled "$title")
pid=$(xdotool getwindowpid "$window")
viewers+=("$pid")
[ "$(readlink "/proc/$pid/exe")" = "$viewer" ] \
    || fail "the window belongs to $(readlink "/proc/$pid/exe"), not the installed viewer"
# The start page is drawn: a fifth of the window at least is the sample book's cream.
page_drawn() {
    import -window "$window" "$scratch/window.png" 2> /dev/null || return 1
    local cream
    cream=$(convert "$scratch/window.png" -fuzz 2% -fill black +opaque '#fbf7ec' -fill white -opaque '#fbf7ec' \
        -format '%[fx:int(100*mean)]' info:)
    [ "$cream" -ge 20 ]
}
POLL=1 until_true 90 page_drawn || fail "the book's start page was not drawn in its window"
if [ -n "${QUIRE_DESKTOP_SHOTS:-}" ]; then
    mkdir -p "$QUIRE_DESKTOP_SHOTS"
    import -window root "$QUIRE_DESKTOP_SHOTS/gio-open.png"
fi
end_viewer "$pid"
echo "gio open: the installed viewer showed '$title'"

# quire open on files that are no book: a message, and status 1.
printf 'just some text\n' > "$scratch/notes.txt"
for not_book in "$scratch/notes.txt" /bin/ls "$scratch/no-such-file"; do
    "$quire" open "$not_book" 2> "$scratch/open.err" &
    opened=$!
    viewers+=("$opened")
    until_true 60 has_window "Not a Quire book" || fail "no message for $not_book: $(cat "$scratch/open.err")"
    kill -TERM "$opened"
    status=0
    wait "$opened" || status=$?
    [ "$status" -eq 1 ] || fail "quire open $not_book ended with $status, not 1"
    grep -q "$not_book" "$scratch/open.err" || fail "the message does not name $not_book: $(cat "$scratch/open.err")"
    until_true 20 bash -c '! xdotool search --onlyvisible --name "^Not a Quire book$" > /dev/null' \
        || fail "the message stayed after quire open ended"
done
echo "quire open: files that are no book get a message and status 1"

# Mistakes on the command line: named, with status 2, and no window.
while read -r expected said command; do
    status=0
    eval "$command" > /dev/null 2> "$scratch/usage.err" || status=$?
    [ "$status" -eq "$expected" ] || fail "'$command' ended with $status, not $expected"
    grep -q "$said" "$scratch/usage.err" || fail "'$command' said '$(cat "$scratch/usage.err")'"
done << EOF
2 not.2.files "$viewer" "$book" "$book"
2 file.name.is.empty "$viewer" ""
2 give.exactly.one.BOOK "$quire" open
2 give.exactly.one.BOOK "$quire" open "$book" "$book"
EOF

# quire open on a noexec mount, where no book can run.
noexec=$scratch/noexec
mkdir -p "$noexec"
if [ "$(id -u)" -eq 0 ] && mount -t tmpfs -o noexec,nosuid,size=64m tmpfs "$noexec" 2> /dev/null; then
    mounted=$noexec
    cp "$book" "$noexec/on-a-stick.run"
    chmod a+x "$noexec/on-a-stick.run"
    if "$noexec/on-a-stick.run" 2> /dev/null; then
        fail "a book ran from the noexec mount: the mount is not noexec"
    fi
    "$quire" open "$noexec/on-a-stick.run" 2> "$scratch/noexec.err" &
    opened=$!
    viewers+=("$opened")
    until_true 60 has_window "$title" || fail "no window for the book on the noexec mount: $(cat "$scratch/noexec.err")"
    kill -TERM "$opened"
    status=0
    wait "$opened" || status=$?
    [ "$status" -eq 0 ] || fail "quire open on the noexec mount ended with $status"
    umount "$noexec"
    mounted=""
    echo "noexec: quire open showed the book from a noexec tmpfs"
else
    echo "SKIP: noexec part: cannot mount a tmpfs here (needs root and permission to mount)"
fi

# The thumbnailer, run as its .thumbnailer file says a file manager runs it.
exec_line=$(sed -n 's/^Exec=//p' "$share/thumbnailers/quire.thumbnailer")
thumbnail() { # BOOK OUT SIZE
    local command=${exec_line//%i/$1}
    command=${command//%o/$2}
    command=${command//%s/$3}
    # The bounds a hostile book must stay within: one second of CPU and 64 MB of address space.
    (
        ulimit -t 1 -v 65536
        eval "exec $command"
    )
}
pixel() { # FILE X Y: the colour as "R,G,B"
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:
}
near() { # "R,G,B" "R,G,B": within 12 in each channel
    local IFS=,
    read -r r1 g1 b1 <<< "$1"
    read -r r2 g2 b2 <<< "$2"
    for difference in $((r1 - r2)) $((g1 - g2)) $((b1 - b2)); do
        [ "${difference#-}" -le 12 ] || return 1
    done
}

faces=$scratch/faces
mkdir -p "$faces/icon" "$faces/logo"
printf '<html><head><title>Face</title></head><body>face</body></html>\n' > "$faces/icon/index.html"
cp "$faces/icon/index.html" "$faces/logo/index.html"
convert -size 64x64 xc:'rgb(230,120,20)' "$faces/icon/face.png"
convert -size 200x100 xc:'rgb(20,80,200)' -quality 95 "$faces/logo/logo.jpg"
"$quire" pack "$faces/icon" -o "$scratch/icon.run" --icon /face.png > /dev/null || fail "cannot pack the icon book"
"$quire" pack "$faces/logo" -o "$scratch/logo.run" --logo /logo.jpg > /dev/null || fail "cannot pack the logo book"
while read -r name size width height colour; do
    out=$scratch/$name-$size.png
    thumbnail "$scratch/$name.run" "$out" "$size" || fail "the thumbnailer failed on $name.run"
    [ "$(identify -format '%m %w %h' "$out")" = "PNG $width $height" ] \
        || fail "the $name thumbnail is $(identify -format '%m %w %h' "$out"), not PNG $width $height"
    near "$(pixel "$out" $((width / 2)) $((height / 2)))" "$colour" \
        || fail "the $name thumbnail is $(pixel "$out" $((width / 2)) $((height / 2))) in the middle, not $colour"
done << EOF
icon 128 128 128 230,120,20
icon 256 256 256 230,120,20
logo 128 128 64 20,80,200
EOF
thumbnail "$book" "$scratch/sample.png" 256 || fail "the thumbnailer failed on the sample book"
[ "$(identify -format '%w %h' "$scratch/sample.png")" = "256 256" ] || fail "the sample book's thumbnail is not 256 x 256"
if [ -n "${QUIRE_DESKTOP_SHOTS:-}" ]; then
    cp "$scratch/sample.png" "$QUIRE_DESKTOP_SHOTS/thumbnail.png"
fi
echo "thumbnails: the icon, else the logo, at the size asked for"

# Hostile books: each is refused with status 1 and a message, within the bounds above.
hostile=$scratch/hostile
mkdir -p "$hostile"
convert -size 8x8 xc:red "$hostile/small.jpg"
python3 - "$hostile" << 'EOF'
import os, struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
def png(width, height):
    rows = zlib.compress(b'\0' * (width * 3 + 1) * 2)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', rows) + chunk(b'IEND', b''))
def write(name, data):
    os.makedirs(os.path.join(folder, name))
    with open(os.path.join(folder, name, 'face.png'), 'wb') as out:
        out.write(data)
    with open(os.path.join(folder, name, 'index.html'), 'w') as out:
        out.write('<html><head><title>Hostile</title></head></html>\n')
write('garbage', b'\x89PNG\r\n\x1a\n' + os.urandom(4000))
write('huge-png', png(60000, 60000))
write('wide-png', png(100000, 1))
# A small JPEG whose frame header claims 60000 x 60000 pixels.
with open(os.path.join(folder, 'small.jpg'), 'rb') as small:
    jpeg = bytearray(small.read())
frame = jpeg.index(b'\xff\xc0')
jpeg[frame + 5:frame + 9] = struct.pack('>HH', 60000, 60000)
write('huge-jpeg', bytes(jpeg))
write('over-the-cap', b'\x89PNG\r\n\x1a\n' + os.urandom(5 * 1024 * 1024))
write('no-picture', b'<svg xmlns="http://www.w3.org/2000/svg"/>')
EOF
while read -r name said; do
    "$quire" pack "$hostile/$name" -o "$hostile/$name.run" --icon /face.png > /dev/null || fail "cannot pack $name"
    status=0
    thumbnail "$hostile/$name.run" "$hostile/$name.png" 128 2> "$hostile/$name.err" || status=$?
    [ "$status" -eq 1 ] || fail "the thumbnailer ended with $status on $name, not 1: $(cat "$hostile/$name.err")"
    grep -q "$said" "$hostile/$name.err" || fail "on $name the thumbnailer said '$(cat "$hostile/$name.err")'"
    [ ! -e "$hostile/$name.png" ] || fail "the thumbnailer wrote a picture for $name"
done << EOF
garbage cannot be read
huge-png more than the 2048 x 2048
wide-png more than the 2048 x 2048
huge-jpeg more than the 2048 x 2048
over-the-cap more than the 4 MB
no-picture no PNG, JPEG, GIF, BMP or ICO
EOF
echo "hostile books: refused with status 1 within 1 s of CPU and 64 MB"
