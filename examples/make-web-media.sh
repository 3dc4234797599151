#!/bin/sh
# Regenerates the sample book's web video and web font, which pages use in place
# (a <video> element, an @font-face rule) rather than through the media panel.
# Needs GStreamer's command line and encoders (gstreamer1.0-tools,
# gstreamer1.0-plugins-base and -good: videotestsrc, vp8enc, webmmux), the
# Python font tools (python3-fonttools, python3-brotli) and the DejaVu fonts.
# Run from anywhere: ./examples/make-web-media.sh
# The output is committed; run this again only after changing something below.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
book="$here/sample-book"
mkdir -p "$book/media" "$book/fonts"

# --- Video (WebM: VP8, no sound, 4 s, 160 x 120, 25 frames a second): a test
# pattern moving sideways. A key frame every second, so a seek lands quickly.
gst-launch-1.0 -q videotestsrc num-buffers=100 pattern=smpte horizontal-speed=2 \
    ! video/x-raw,width=160,height=120,framerate=25/1 \
    ! vp8enc deadline=0 target-bitrate=120000 keyframe-max-dist=25 \
    ! webmmux ! filesink location="$book/media/moving-pattern.webm"

# --- Web font (WOFF2): DejaVu Serif Bold cut down to the letters of plain
# English text, so the book carries a few kilobytes instead of the whole face.
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf \
    --unicodes="U+0020-007E,U+2013,U+2014,U+2018,U+2019,U+201C,U+201D" \
    --layout-features='kern,liga' --flavor=woff2 --no-hinting --desubroutinize \
    --output-file="$book/fonts/quire-serif-bold.woff2"
