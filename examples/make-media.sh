#!/bin/sh
# Regenerates the pictures, the PDF, the sound and the video of the sample book.
# Needs ImageMagick (convert), ffmpeg, GStreamer (gst-launch-1.0 with the base, good, bad and libav
# plugins), python3 and the DejaVu fonts (fonts-dejavu-core).
# Run from anywhere: ./examples/make-media.sh
# The output is committed; run this again only after changing a drawing below.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
book="$here/sample-book"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$book/images" "$book/media" "$book/documents"

# No time stamps or tool comments in the files, so a rerun without changes gives the same bytes.
png_out="-strip -define png:exclude-chunks=date,time"
jpeg_out="-strip -quality 88 -sampling-factor 2x2"

ink='#2b3a4a'      # dark blue-grey for lines and text
paper='#fbf7ec'    # page colour
thread='#b8322a'   # red linen thread
cover='#2f5d50'    # bookcloth green

# --- The book's pictogram: a quire seen from its head, the sheets nested in the fold, sewn with red thread.
# Drawn at 256 x 240 and scaled down, so every size is smooth.
convert -size 256x240 xc:none \
    -fill "$cover" -draw "roundrectangle 0,0 255,239 34,34" \
    -fill none -stroke "$paper" -strokewidth 12 -draw "stroke-linejoin round polyline 36,62 128,188 220,62" \
    -draw "stroke-linejoin round polyline 56,58 128,157 200,58" \
    -draw "stroke-linejoin round polyline 76,54 128,126 180,54" \
    -stroke "$thread" -strokewidth 8 -draw "line 128,126 128,204" \
    -fill "$thread" -stroke none -draw "circle 128,206 128,215" \
    "$work/pictogram.png"

# Logo, 64 x 60, on the window's colour so its corners blend with the toolbar.
convert -size 64x60 xc:'rgb(236,232,217)' \
    \( "$work/pictogram.png" -resize 64x60\! \) -composite \
    $jpeg_out "$book/images/logo.jpg"

# Icon with 32 x 32 and 16 x 16 pictures.
convert "$work/pictogram.png" -resize 32x32\! "$work/icon32.png"
convert "$work/pictogram.png" -resize 16x16\! "$work/icon16.png"
convert "$work/icon32.png" "$work/icon16.png" "$book/book.ico"

# --- Splash, 406 x 284: the pictogram on a cloth-coloured band, the title on paper.
convert -size 406x284 gradient:'#fdf9ef-#eee4cc' \
    -fill "$cover" -draw "rectangle 0,0 150,283" \
    -fill "$thread" -draw "rectangle 150,0 155,283" \
    \( "$work/pictogram.png" -resize 120x112\! \) -geometry +15+86 -composite \
    -fill "$ink" -font DejaVu-Serif-Bold -pointsize 30 -annotate +176+112 'Making' \
    -annotate +176+148 'a Quire' \
    -font DejaVu-Serif-Italic -pointsize 13 -annotate +178+184 'a small book about folding,' \
    -annotate +178+202 'sewing and covering' \
    -font DejaVu-Sans -pointsize 10 -fill '#6b6455' -annotate +178+262 'A sample book made with Quire' \
    -fill none -stroke '#8d8470' -strokewidth 1 -draw "rectangle 0,0 405,283" \
    $jpeg_out "$book/images/splash.jpg"

# --- Folding diagram (PNG): a sheet and what one, two and three folds make of it.
# The drawings below are ImageMagick vector graphics (MVG), written by small shell functions.

# stack X Y W H LEAVES: a folded stack seen from above, its fold (red) on the left, the leaves' edges on the right.
stack() {
    i=$(($5 - 1))
    while [ $i -ge 0 ]; do
        d=$((i * 2))
        echo "fill '$paper' stroke '$ink' stroke-width 1 rectangle $(($1 + d)),$(($2 + d)) $(($1 + d + $3)),$(($2 + d + $4))"
        i=$((i - 1))
    done
    echo "stroke '$thread' stroke-width 3 line $1,$2 $1,$(($2 + $4))"
}
# arrow X: a short arrow pointing right at height 70.
arrow() {
    echo "stroke '$ink' stroke-width 2 line $1,70 $(($1 + 22)),70"
    echo "fill '$ink' stroke none polygon $(($1 + 22)),64 $(($1 + 30)),70 $(($1 + 22)),76"
}
# label X TITLE DETAIL: two centred lines under a drawing.
label() {
    echo "stroke none fill '$ink' text-anchor middle font 'DejaVu-Sans-Bold' font-size 13 text $1,146 '$2'"
    echo "font 'DejaVu-Sans' font-size 11 text $1,164 '$3'"
}
dashed() {
    echo "stroke '#8d8470' stroke-width 1 stroke-dasharray 4 3 line $1 stroke-dasharray none"
}
folds=$(
    echo "fill '$paper' stroke '$ink' stroke-width 1 rectangle 15,28 135,112"
    dashed "75,28 75,112"; dashed "15,70 135,70"; dashed "45,28 45,112"; dashed "105,28 105,112"
    arrow 147; stack 190 28 60 84 2
    arrow 287; stack 339 40 42 60 4
    arrow 427; stack 478 49 30 42 8
    label 75 'The sheet' 'dashed: where it folds'
    label 220 'Folio' '2 leaves, 4 pages'
    label 360 'Quarto' '4 leaves, 8 pages'
    label 495 'Octavo' '8 leaves, 16 pages'
)
convert -size 560x180 xc:"$paper" -draw "$folds" $png_out -colors 32 "$book/images/folds.png"

# --- Sewing animation (GIF): a double running stitch through five holes along the fold,
# out to the last hole and back. Top row: the outside of the fold; bottom row: the inside.
hole_x() { echo $((40 + ($1 - 1) * 60)); }
row_y() { if [ "$1" = outside ]; then echo 50; else echo 108; fi; }
# The stitches in sewing order: side, from hole, to hole.
stitches="outside 1 2
inside 2 3
outside 3 4
inside 4 5
outside 5 4
inside 4 3
outside 3 2
inside 2 1"
stitch_frame() {
    echo "fill '$paper' stroke none rectangle 0,0 319,129"
    echo "fill '$ink' text-anchor start font 'DejaVu-Sans-Bold' font-size 11 text 12,18 'outside of the fold'"
    echo "text 12,76 'inside of the fold'"
    for side in outside inside; do
        y=$(row_y $side)
        echo "fill '#e9dfc6' stroke '#8d8470' stroke-width 1 rectangle 20,$((y - 8)) 300,$((y + 8))"
    done
    echo "$stitches" | head -n "$1" | while read -r side from to; do
        y=$(row_y "$side")
        echo "stroke '$thread' stroke-width 4 stroke-linecap round line $(hole_x "$from"),$y $(hole_x "$to"),$y"
    done
    for side in outside inside; do
        y=$(row_y $side)
        for hole in 1 2 3 4 5; do
            echo "fill '$ink' stroke none circle $(hole_x $hole),$y $(hole_x $hole),$((y + 3))"
        done
    done
    if [ "$1" -gt 0 ]; then
        set -- $(echo "$stitches" | sed -n "${1}p")
        echo "fill '#6b6455' stroke none polygon $(hole_x "$3"),$(($(row_y "$1") - 12)) $(($(hole_x "$3") - 5)),$(($(row_y "$1") - 26)) $(($(hole_x "$3") + 5)),$(($(row_y "$1") - 26))"
    fi
}
frames=""
for n in 0 1 2 3 4 5 6 7 8; do
    convert -size 320x130 xc:"$paper" -draw "$(stitch_frame $n)" "$work/stitch$n.png"
    frames="$frames $work/stitch$n.png"
done
convert -loop 0 -delay 80 $frames -delay 250 "$work/stitch8.png" -layers Optimize -colors 16 \
    "$book/images/stitch.gif"

# --- Practice sheet (PDF, one A4 page): where to fold a sheet into an octavo quire.
# Written directly: a few PDF objects and their cross-reference table, with the standard Helvetica font.
python3 - "$book/documents/practice-sheet.pdf" <<'PYTHON'
import sys

def text(x, y, size, words, font="F1"):
    words = words.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    return f"BT /{font} {size} Tf {x} {y} Td ({words}) Tj ET"

left, bottom, width, height = 60, 40, 722, 400
right, top = left + width, bottom + height
mid_x, mid_y = left + width / 2, bottom + height / 2
quarter_x, three_quarter_x = left + width / 4, left + 3 * width / 4

page = [
    "0.17 0.23 0.29 rg 0.17 0.23 0.29 RG",
    text(60, 548, 20, "Practice sheet: fold an octavo quire", "F2"),
    text(60, 526, 11, "1. Print this page and cut along the outer frame. 2. Fold along fold 1, so the left and right edges meet."),
    text(60, 511, 11, "3. Fold the folded sheet along fold 2. 4. Fold it once more along fold 3. You now hold 8 leaves."),
    text(60, 496, 11, "5. Number the 16 pages from 1 to 16 without cutting the folds. 6. Unfold the sheet and look where the numbers are:"),
    text(60, 481, 11, "some stand upside down. Printers lay out their pages in the same way, so that a folded sheet reads in order."),
    f"1.5 w {left} {bottom} {width} {height} re S",
    "0.72 0.2 0.16 RG 1 w [7 4] 0 d",
    f"{mid_x} {bottom} m {mid_x} {top} l S",
    f"{left} {mid_y} m {right} {mid_y} l S",
    f"{quarter_x} {bottom} m {quarter_x} {top} l S",
    f"{three_quarter_x} {bottom} m {three_quarter_x} {top} l S",
    "[] 0 d 0.72 0.2 0.16 rg",
    text(mid_x + 6, top - 16, 10, "fold 1"),
    text(left + 6, mid_y + 6, 10, "fold 2"),
    text(quarter_x + 6, top - 16, 10, "fold 3"),
    text(three_quarter_x + 6, top - 16, 10, "fold 3"),
    "0.42 0.39 0.33 rg",
    text(left, 24, 9, "From \"Making a Quire\", a sample book made with Quire."),
]
content = "\n".join(page).encode("ascii")

objects = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] "
    b"/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
    b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
    b"<< /Title (Practice sheet: fold an octavo quire) >>",
]

out = bytearray(b"%PDF-1.4\n")
offsets = []
for number, body in enumerate(objects, start=1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
for offset in offsets:
    out += b"%010d 00000 n \n" % offset
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 7 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)

with open(sys.argv[1], "wb") as pdf:
    pdf.write(out)
PYTHON

# --- Sound (WAV, 1 s): a soft two-note chime, mono, 16-bit, 11,025 samples a second.
ffmpeg -v error -y -f lavfi \
    -i "aevalsrc=0.5*sin(2*PI*660*t)*exp(-4*t)+0.3*sin(2*PI*990*t)*exp(-5*t):s=11025:d=1" \
    -ac 1 -c:a pcm_s16le -fflags +bitexact -flags:a +bitexact -map_metadata -1 "$book/media/chime.wav"

# --- Video (MPEG-1 in MPEG program stream, 2 s, 160 x 120): a moving test pattern with a 440 Hz tone.
ffmpeg -v error -y -f lavfi -i "testsrc=size=160x120:rate=25:duration=2" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
    -vf "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text=Quire:fontsize=22:fontcolor=white:box=1:boxcolor=black@0.6:x=(w-tw)/2:y=h-th-10" \
    -c:v mpeg1video -b:v 180k -c:a mp2 -b:a 64k -fflags +bitexact -flags +bitexact -map_metadata -1 \
    -f mpeg "$book/media/test-pattern.mpg"

# --- Moving colour bars (MPEG-1 in MPEG program stream, 8 s, 160 x 120) with a quiet 330 Hz tone, made
# with GStreamer's own encoders: long enough to pause, jump and resize while it plays.
gst-launch-1.0 -q \
    audiotestsrc num-buffers=80 samplesperbuffer=4410 freq=330 volume=0.2 ! audio/x-raw,rate=44100,channels=1 \
    ! audioconvert ! avenc_mp2 bitrate=32000 ! mpegaudioparse ! m. \
    videotestsrc num-buffers=200 pattern=smpte horizontal-speed=2 ! video/x-raw,width=160,height=120,framerate=25/1 \
    ! videoconvert ! mpeg2enc format=0 bitrate=120 ! mpegvideoparse ! avmux_mpeg name=m \
    ! filesink location="$book/media/colour-bars.mpg"
