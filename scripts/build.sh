#!/usr/bin/env bash
# Configures and builds everything (Release) into build/: quire, the viewer,
# the sample book, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUIRE_BUILD_TESTS=ON -DQUIRE_BUILD_BENCH=ON
cmake --build build -j"$(nproc)"
