#!/usr/bin/env bash
# Makes one small file of every media kind the viewer plays, with GStreamer's
# own encoders: two seconds of a tone, and for the video kinds fifty frames of
# a moving test picture at 25 frames a second.
#   make-media-fixtures.sh <output folder>
# Files:
#   sound.wav  PCM                 sound.mp3  MPEG-1 layer 3
#   sound.wma  WMA 2 in ASF        video.avi  Motion JPEG + PCM, 320x240
#   video.mpe  MPEG-1 system stream (MPEG-1 video + layer 2), 320x240
#   video.mpg  MPEG-2 program stream (MPEG-2 video + layer 2), 320x240
#   video.mpeg MPEG-2 program stream, 352x288 stored, 16:9 picture: pixels
#              16:11 wide, so 512x288 shown
#   video.asf  WMV 1 + WMA 1 in ASF, 320x240
#   video.wmv  WMV 2 + WMA 2 in ASF, 160x120, no sound
set -euo pipefail

out=${1:?usage: make-media-fixtures.sh <output folder>}
mkdir -p "$out"

tone="audiotestsrc num-buffers=40 samplesperbuffer=2205 freq=440 ! audio/x-raw,rate=44100,channels=2 ! audioconvert"
picture() { # width height [extra caps]
  echo "videotestsrc num-buffers=50 pattern=ball ! video/x-raw,width=$1,height=$2,framerate=25/1${3:-} ! videoconvert"
}

make() { # file, pipeline; written beside, moved in place only when whole
  local file=$out/$1
  shift
  # shellcheck disable=SC2086 # the pipeline is a list of words on purpose
  if ! gst-launch-1.0 -q $* ! filesink location="$file.part" >/dev/null; then
    echo "make-media-fixtures: GStreamer could not make $file" >&2
    rm -f "$file.part"
    exit 1
  fi
  mv "$file.part" "$file"
}

make sound.wav "$tone ! wavenc"
make sound.mp3 "$tone ! lamemp3enc bitrate=64 ! xingmux"
make sound.wma "$tone ! avenc_wmav2 ! asfmux"
make video.avi "$tone ! m. $(picture 320 240) ! jpegenc quality=40 ! avimux name=m"
make video.mpe "$tone ! avenc_mp2 ! mpegaudioparse ! m. $(picture 320 240) ! mpeg2enc format=0 ! mpegvideoparse ! avmux_mpeg name=m"
make video.mpg "$tone ! avenc_mp2 ! mpegaudioparse ! m. $(picture 320 240) ! mpeg2enc format=3 ! mpegvideoparse ! avmux_vob name=m"
make video.mpeg "$tone ! avenc_mp2 ! mpegaudioparse ! m. $(picture 352 288) ! mpeg2enc format=3 aspect=3 ! mpegvideoparse ! avmux_vob name=m"
# The video encoders stamp their frames 1000 hours on, which the ASF muxer
# keeps: the picture is muxed alone first, then taken out again from zero.
make video-only.asf "$(picture 320 240) ! avenc_wmv1 ! asfmux"
make video.asf "$tone ! avenc_wmav1 ! m. filesrc location=$out/video-only.asf ! asfdemux ! video/x-wmv ! asfmux name=m"
rm "$out/video-only.asf"
make video.wmv "$(picture 160 120) ! avenc_wmv2 ! asfmux"
