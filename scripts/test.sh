#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (GUI tests on
# a virtual display); then builds the viewer and the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs them;
# last, builds the fuzz targets with clang and runs them briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
scripts/build.sh
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build --output-on-failure

# Through ccache when it is installed; paths are hashed relative to the
# checkout, so other checkouts share the cache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
fi
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_SANITIZE=ON \
  -DQUIRE_BUILD_VIEWER=ON -DQUIRE_BUILD_TESTS=ON -DQUIRE_BUILD_BENCH=OFF "${launcher[@]}"
cmake --build build-asan -j"$(nproc)"
# Left out, by label, what checks the files as shipped, which a sanitized
# build is not: the installed package (package), the libraries the programs
# need on the stock desktops (desktop; the sanitizers' own libraries are not
# there) and the viewer file's size (viewer-file).
# Tests without a display share nothing (each server takes a port of its own)
# and run side by side; the GUI tests (label gui) take the display one at a
# time by their resource lock, x-display.
# Leaks inside the system's libraries (fontconfig's caches, the accessibility
# bridge on D-Bus, the JavaScript engine's interned strings) are theirs: the
# suppressions name those libraries, so a leak in our code still fails a test.
# Full stacks on each allocation (about a fifth slower) let a suppression see
# which library allocated, past GLib's allocator. The leak check at exit
# crashes scanning the thread-local blocks of libraries loaded at run time
# (the viewer loads the web engine so) with this glibc: those blocks are left
# out of its roots, which can only add reports, never hide one.
ASAN_OPTIONS=fast_unwind_on_malloc=0:intercept_tls_get_addr=0 \
LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0" \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE '^(package|desktop|viewer-file)$'

# Both fuzz targets built with clang, their stored corpora replayed and each
# run for a short while: a target that no longer builds, or a crash, fails here.
scripts/fuzz-check.sh
