#!/usr/bin/env bash
# Installs what building and running need (nothing for the tests), builds
# quire, the viewer and the sample book and nothing else, and opens the book.
# A second run finds all of it in place and opens the book at once.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh run
# A build folder that scripts/test.sh configured is used as it is.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUIRE_BUILD_TESTS=OFF -DQUIRE_BUILD_BENCH=OFF
fi
cmake --build build -j"$(nproc)" --target quire quire-viewer sample-book
exec build/bin/sample-book
