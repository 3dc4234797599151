#!/usr/bin/env bash
# Configures and builds everything (Release) into build/: quire, the viewer,
# the sample book, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
# Through ccache when it is installed; paths are hashed relative to the
# checkout, so other checkouts share the cache.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUIRE_BUILD_TESTS=ON -DQUIRE_BUILD_BENCH=ON "${launcher[@]}"
cmake --build build -j"$(nproc)"
