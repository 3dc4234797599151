#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests on
# a virtual display); then builds the tests that need no display with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_SANITIZE=ON \
  -DQUIRE_BUILD_VIEWER=OFF -DQUIRE_BUILD_TESTS=ON -DQUIRE_BUILD_BENCH=OFF
cmake --build build-asan -j"$(nproc)"
# These tests share nothing (each server takes a port of its own), so they run side by side.
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
