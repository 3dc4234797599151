#!/usr/bin/env bash
# Installs every Debian package Quire needs to build, run, test and benchmark.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config libgtest-dev libbenchmark-dev libpng-dev libxtst-dev
  libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libjpeg62-turbo-dev libasound2-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # quire: HTML parsing for page titles and the book check
  libxml2-dev
  # media playback
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly
  gstreamer1.0-libav gstreamer1.0-gtk3
  # tests: a virtual display, real HTTP clients, screenshots
  xvfb xauth curl chromium imagemagick xdotool
  # fuzzing the request handling (cmake -DQUIRE_FUZZ=ON, with clang)
  clang libclang-rt-14-dev
  # benchmarks
  wrk nginx-light
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
