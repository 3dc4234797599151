#!/bin/sh
# Draws the viewer's own pictures: the eight toolbar buttons, the default logo,
# the window icon, the four pictures of the ebook-info window and the media
# panel's buttons. Each toolbar, logo and info picture is drawn twice from the
# same drawing: NAME.png at its designed size and NAME@2x.png at twice that
# size, for screens that scale by 2.
# Needs ImageMagick (convert) and the DejaVu fonts (fonts-dejavu-core).
# Run from anywhere: ./app/resources/make-artwork.sh
# The PNG files are committed; run this again only after changing a drawing.
#
# Each pictogram is drawn in ImageMagick's vector language (MVG) on a 128 x 128
# grid, four times the size it is shown at, and scaled down, so its edges are
# smooth. Captions and words are set at their final size, so they stay sharp.
set -eu

out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# No time stamps in the files, so a rerun without changes gives the same bytes.
png_out="-strip -define png:exclude-chunks=date,time"
# Every picture but the icon covers its whole area: no alpha channel, and a palette of 64 colours is plenty.
opaque_out="-alpha off +dither -colors 64 -define png:format=png8 $png_out"

window='rgb(236,232,217)'   # the main window's colour
plate='#f8f6ee'             # the face of a button
rim='#bdb59d'               # its edge
ink='#2e4a66'               # navy: text and outlines
white='#ffffff'
red='#c0392b'
green='#2f8a57'
teal='#24808c'
blue='#2e6db4'
grey='#56606b'
navy='#34507a'

# The scale being drawn (1 or 2) and the suffix of its files; draw_pictures sets them.
s=1
suffix=''
# n VALUE: a length of the designed size at the scale being drawn.
n() {
    echo $(($1 * s))
}

# pictogram NAME SIZE MVG: draws MVG on the 128 grid and keeps it as NAME, SIZE pixels square at the scale.
pictogram() {
    convert -size 128x128 xc:none -draw "$3" -resize "$(n "$2")x$(n "$2")" "$work/$1.png"
}

# shape MVG: the MVG of a shape given in designed pixels, drawn at the scale.
shape() {
    echo "scale $s,$s $1"
}

# The Quire mark: an open book with a red ribbon, white on navy.
open_book() {
    echo "fill '$1' stroke none"
    echo "path 'M 64,34 C 50,24 30,21 12,25 L 12,97 C 30,93 50,96 64,106 Z'"
    echo "path 'M 64,34 C 78,24 98,21 116,25 L 116,97 C 98,93 78,96 64,106 Z'"
    echo "stroke '$2' stroke-width 3 fill none"
    echo "path 'M 22,44 C 34,41 46,42 56,47'"
    echo "path 'M 22,58 C 34,55 46,56 56,61'"
    echo "path 'M 22,72 C 34,69 46,70 56,75'"
    echo "path 'M 72,47 C 82,42 94,41 106,44'"
    echo "path 'M 72,61 C 82,56 94,55 106,58'"
    echo "stroke none fill '$red' polygon 84,30 96,28 96,72 90,65 84,72"
}
mark=$(
    echo "fill '$navy' stroke none roundrectangle 0,0 127,127 24,24"
    open_book "$white" '#b8c6d8'
)

# arc_band CX CY INNER OUTER FROM TO: a thick arc as a filled polygon, angles in degrees clockwise from
# three o'clock. (A stroked open path would do, but ImageMagick 6 closes it.)
arc_band() {
    awk -v cx="$1" -v cy="$2" -v inner="$3" -v outer="$4" -v from="$5" -v to="$6" 'BEGIN {
        line = "polygon"
        for (a = from; a <= to; a += 5) line = line sprintf(" %.1f,%.1f", cx + outer * cos(a * 3.14159265 / 180), cy + outer * sin(a * 3.14159265 / 180))
        for (a = to; a >= from; a -= 5) line = line sprintf(" %.1f,%.1f", cx + inner * cos(a * 3.14159265 / 180), cy + inner * sin(a * 3.14159265 / 180))
        print line
    }'
}

# --- Toolbar buttons: a pictogram on a raised face, a caption word under it.
# button NAME WIDTH HEIGHT CAPTION MVG
button() {
    pictogram "$1" 32 "$5"
    face_right=$(($2 - 4))
    face_bottom=$(($3 - 3))
    convert -size "$(n "$2")x$(n "$3")" xc:"$window" \
        -fill "$plate" -stroke "$rim" -strokewidth 1 -draw "$(shape "roundrectangle 3,2 $face_right,$face_bottom 7,7")" \
        "$work/$1.png" -gravity north -geometry +0+"$(n 6)" -composite \
        -stroke none -fill "$ink" -font DejaVu-Sans-Condensed-Bold -pointsize "$(n 10)" -annotate +0+"$(n 41)" "$4" \
        $opaque_out "$out/$1$suffix.png"
}

# draw_pictures SCALE SUFFIX: every picture at the scale, into NAME SUFFIX.png.
draw_pictures() {
    s=$1
    suffix=$2
    button home 68 61 Home "
        fill '$red' stroke none polygon 8,62 64,12 120,62 106,62 64,26 22,62
        fill '$navy' rectangle 28,60 100,116
        polygon 22,62 64,26 106,62
        fill '$plate' rectangle 54,80 74,116
        fill '$white' rectangle 82,72 94,86"

    button back 68 61 Back "
        fill '$green' stroke none circle 64,64 64,4
        fill '$white' polygon 22,64 62,28 62,50 102,50 102,78 62,78 62,100"

    button forward 68 61 Forward "
        fill '$green' stroke none circle 64,64 64,4
        fill '$white' polygon 106,64 66,28 66,50 26,50 26,78 66,78 66,100"

    button stop 68 61 Stop "
        fill '$red' stroke none polygon 40,6 88,6 122,40 122,88 88,122 40,122 6,88 6,40
        stroke '$white' stroke-width 16 stroke-linecap round line 44,44 84,84 line 84,44 44,84"

    button refresh 68 61 Refresh "
        fill '$teal' stroke none $(arc_band 64 68 33 51 20 290)
        fill '$teal' stroke none polygon 103,37 82,6 67,48"

    button print 68 61 Print "
        fill '$white' stroke '$ink' stroke-width 5 rectangle 34,10 94,52
        fill '$grey' stroke none roundrectangle 8,44 120,96 12,12
        fill '$green' circle 104,58 104,64
        fill '$white' stroke '$ink' stroke-width 5 rectangle 34,76 94,122
        stroke '$grey' stroke-width 4 line 44,90 84,90 line 44,102 84,102 line 44,112 72,112"

    button about 68 61 About "
        fill '$blue' stroke none circle 64,64 64,4
        fill '$white' circle 64,34 64,45
        roundrectangle 54,54 74,102 4,4"

    # Quit: an open door with an arrow leaving through it.
    button quit 66 60 Quit "
        fill '$ink' stroke none rectangle 14,8 74,120
        fill '$plate' rectangle 22,16 66,120
        fill '$navy' polygon 22,16 56,26 56,126 22,120
        fill '$white' circle 48,72 48,77
        fill '$red' polygon 60,54 94,54 94,36 124,64 94,92 94,74 60,74"

    # --- Default logo, 64 x 60, on the window colour: the mark and the word Quire.
    pictogram mark-logo 40 "$mark"
    convert -size "$(n 64)x$(n 60)" xc:"$window" \
        "$work/mark-logo.png" -gravity north -geometry +0+"$(n 2)" -composite \
        -fill "$ink" -font DejaVu-Serif-Bold -pointsize "$(n 13)" -annotate +0+"$(n 42)" Quire \
        $opaque_out "$out/logo$suffix.png"

    # --- Window icon, 48 x 48, transparent round the mark's corners; the desktop scales icons itself.
    if [ "$s" = 1 ]; then
        pictogram mark-icon 48 "$mark"
        convert "$work/mark-icon.png" $png_out "$out/icon.png"
    fi

    # --- Ebook-info window pictures, on the window colour.
    # Title (74 x 43): the open book alone, navy on the window colour.
    pictogram book-title 48 "$(open_book "$navy" "$window")"
    convert -size "$(n 74)x$(n 43)" xc:"$window" "$work/book-title.png" -gravity center -composite \
        $opaque_out "$out/info-title$suffix.png"

    # Name (120 x 22): the word Quire.
    convert -size "$(n 120)x$(n 22)" xc:"$window" -fill "$ink" -font DejaVu-Serif-Bold -pointsize "$(n 18)" \
        -gravity center -annotate +0+0 Quire $opaque_out "$out/info-name$suffix.png"

    # Side (56 x 63): a stack of three closed books, seen from the spine.
    # book LEFT TOP RIGHT COLOUR: a cover with two bands on its spine and white page edges at its right end.
    book() {
        echo "fill '$4' stroke none roundrectangle $1,$2 $3,$(($2 + 30)) 5,5"
        echo "fill '$white' rectangle $(($3 - 10)),$(($2 + 5)) $(($3 - 2)),$(($2 + 25))"
        echo "fill '#d9c98f' rectangle $(($1 + 12)),$(($2 + 6)) $(($1 + 16)),$(($2 + 24))"
        echo "rectangle $(($3 - 26)),$(($2 + 6)) $(($3 - 22)),$(($2 + 24))"
    }
    pictogram books 56 "
        $(book 20 14 108 "$red")
        $(book 10 48 112 "$navy")
        $(book 16 82 118 "$green")"
    convert -size "$(n 56)x$(n 63)" xc:"$window" "$work/books.png" -gravity center -composite \
        $opaque_out "$out/info-side$suffix.png"

    # Picture (198 x 96): what Quire is, in two lines, and that a click opens the help page.
    pictogram mark-info 56 "$mark"
    convert -size "$(n 198)x$(n 96)" xc:"$window" \
        -fill "$plate" -stroke "$rim" -strokewidth 1 -draw "$(shape "roundrectangle 1,1 196,94 8,8")" \
        "$work/mark-info.png" -geometry +"$(n 10)"+"$(n 12)" -composite \
        -stroke none -fill "$ink" -font DejaVu-Serif-Bold -pointsize "$(n 17)" -annotate +"$(n 76)"+"$(n 30)" Quire \
        -font DejaVu-Sans -pointsize "$(n 10)" -annotate +"$(n 76)"+"$(n 48)" 'a whole book in' \
        -annotate +"$(n 76)"+"$(n 61)" 'one file you can run' \
        -fill "$blue" -font DejaVu-Sans-Bold -pointsize "$(n 10)" -annotate +"$(n 10)"+"$(n 86)" 'Click here for help' \
        $opaque_out "$out/info-picture$suffix.png"
}

draw_pictures 1 ''
draw_pictures 2 '@2x'

# The media panel's pictures are drawn at their designed size only.
s=1
suffix=''

# --- Media panel buttons, on the panel's white: a pictogram on a raised face, or a face with a word.
# media_button NAME WIDTH HEIGHT PICTOGRAM_SIZE MVG
media_button() {
    pictogram "$1" "$4" "$5"
    face_right=$(($2 - 2))
    face_bottom=$(($3 - 2))
    convert -size "$2x$3" xc:"$white" \
        -fill "$plate" -stroke "$rim" -strokewidth 1 -draw "roundrectangle 1,1 $face_right,$face_bottom 6,6" \
        "$work/$1.png" -gravity center -composite \
        $opaque_out "$out/$1.png"
}

media_button media-play 44 38 26 "
    fill '$green' stroke none polygon 30,14 110,64 30,114"

media_button media-pause 44 38 26 "
    fill '$navy' stroke none roundrectangle 26,16 54,112 6,6 roundrectangle 74,16 102,112 6,6"

media_button media-stop 44 38 24 "
    fill '$red' stroke none roundrectangle 18,18 110,110 10,10"

# Jumps of five seconds: two arrowheads and a bar at the end they point to.
media_button jump-back 30 29 20 "
    fill '$teal' stroke none rectangle 8,24 22,104 polygon 22,64 72,24 72,104 polygon 70,64 120,24 120,104"

media_button jump-forward 30 29 20 "
    fill '$teal' stroke none polygon 8,24 58,64 8,104 polygon 56,24 106,64 56,104 rectangle 106,24 120,104"

# The speaker, with sound waves (on) or struck through (off).
speaker="fill '$ink' stroke none rectangle 10,46 34,82 polygon 34,46 70,16 70,112 34,82"
media_button speaker-on 26 28 22 "
    $speaker
    fill '$blue' stroke none
    $(arc_band 70 64 22 30 -45 45)
    $(arc_band 70 64 42 50 -50 50)"
media_button speaker-off 26 28 22 "
    $speaker
    stroke '$red' stroke-width 10 stroke-linecap round line 82,40 118,88 line 118,40 82,88"

# Hide (142 x 29) and the size toggle (66 x 21): words on a face.
word_button() {
    convert -size "$2x$3" xc:"$white" \
        -fill "$plate" -stroke "$rim" -strokewidth 1 -draw "roundrectangle 1,1 $(($2 - 2)),$(($3 - 2)) 6,6" \
        -stroke none -fill "$ink" -font DejaVu-Sans-Condensed-Bold -pointsize "$4" -gravity center -annotate +0+0 "$5" \
        $opaque_out "$out/$1.png"
}
word_button media-hide 142 29 12 'Close the player'
word_button video-size 66 21 10 'Picture size'
