#!/usr/bin/env bash
# Installs the Debian packages Quire needs, for one purpose:
#   run    building quire and the viewer, and running books (compiler, CMake,
#          the libraries, GStreamer's plugins)
#   test   all of run, and what the tests use (GoogleTest, a virtual display,
#          curl, Chromium, ImageMagick, xdotool, man, bash-completion and
#          lintian for the installed package's test, the benchmark library
#          the benchmarks are built against, Debian's archive keys for the
#          stock-desktop test)
#   bench  all of test, and the tools the benchmark scripts compare against
#          (wrk, nginx, kiwix-search, zimwriterfs, zstd) and the documentation
#          sets the book-size and search benchmarks use; their services are
#          neither started nor enabled
#   fuzz   all of test, and clang for the request fuzzer
# Packages already installed are left alone; with nothing missing it asks
# nothing of the network.
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libjpeg62-turbo-dev libasound2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # quire: HTML parsing for page titles and the book check
  libxml2-dev
  # per-entry compression of books; the viewer a compact book carries (liblzma)
  libzstd-dev liblzma-dev
  # the whole-book search (GLib) and its panel (GTK's C API); its word folding
  # table is made from the Unicode character database by a Python script
  libglib2.0-dev libgtk-3-dev unicode-data python3
  # media playback (bad: the MPEG program stream demuxer)
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-gtk3
)
test_packages=(
  libgtest-dev libbenchmark-dev libpng-dev libxtst-dev
  xvfb xauth curl chromium imagemagick xdotool man-db bash-completion
  # the Debian package's own check in the installed package's test, and xz
  # to unpack the viewer a compact book carries
  lintian xz-utils
  # media files of every kind made at build time, and the media benchmark's video (gst-launch-1.0, mpeg2enc)
  gstreamer1.0-tools
  # the accessibility tree through AT-SPI on a private session bus
  dbus at-spi2-core python3-pyatspi
  # the stock-desktop test: readelf, and Debian's keys to verify the Debian 12
  # and 13 package lists it fetches into private apt roots
  binutils debian-archive-keyring
  # the desktop integration test: gio, the mime database, the desktop entry's
  # and the metainfo's own checks
  libglib2.0-bin shared-mime-info desktop-file-utils appstream
  # the most memory a command took (the search's binary-page test)
  time
)
bench_packages=(wrk nginx-light
  # the book-size and search benchmarks: the archive format they are compared
  # with, its search, and real documentation sets
  kiwix-tools zim-tools zstd bc python3-doc python-django-doc libglib2.0-doc libgtk-4-doc
  sqlite3-doc postgresql-doc-15 rust-doc)
# Fuzzing the request handling (cmake -DQUIRE_FUZZ=ON) needs clang.
fuzz_packages=(clang libclang-rt-14-dev)

case ${1:-} in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
bench) packages=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
fuzz) packages=("${run_packages[@]}" "${test_packages[@]}" "${fuzz_packages[@]}") ;;
*)
  echo "usage: $0 run|test|bench|fuzz" >&2
  exit 2
  ;;
esac

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
nginx_was_there=no
dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -q "install ok installed" && nginx_was_there=yes

# Debian starts a package's service as it installs it (nginx on port 80): a
# policy-rc.d that says no stops that for the length of this install.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" > /dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"

# Nor may it start at the next boot: the benchmarks run nginx on a port of
# their own, by hand. An nginx that was there before is the owner's business.
if [ "$nginx_was_there" = no ] && dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -q "install ok installed"; then
  if command -v systemctl > /dev/null; then
    $sudo systemctl disable --now nginx.service > /dev/null 2>&1 || true
  fi
  if command -v update-rc.d > /dev/null; then
    $sudo update-rc.d nginx disable > /dev/null 2>&1 || true
  fi
fi
