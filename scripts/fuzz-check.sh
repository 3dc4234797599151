#!/usr/bin/env bash
# Builds the three libFuzzer targets with clang, replays every stored input of
# their corpora, then runs each on new inputs for a bounded time; any crash
# or failed check fails the script. What CI runs, and what to run after
# changing the request handling or the book loading.
#   scripts/fuzz-check.sh [BUILD_DIR]      (default build-fuzz)
# FUZZ_SECONDS sets each target's run (default 60). Inputs that crash land
# in BUILD_DIR/fuzz-artifacts; new inputs found go to a temporary folder,
# never into the stored corpora.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" fuzz

build=${1:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRE_FUZZ=ON \
  -DQUIRE_BUILD_VIEWER=OFF -DQUIRE_BUILD_BENCH=OFF "${launcher[@]}" > /dev/null
cmake --build "$build" --target request_fuzzer book_fuzzer page_search_fuzzer -j"${FUZZ_JOBS:-2}"

artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
scratch=$(mktemp -d /tmp/quire-fuzz-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# fuzz NAME CORPUS [DICT]
fuzz() {
  local name=$1 corpus=$2 dict=${3:-}
  local program=$build/bin/$name
  local log=$scratch/$name.log
  echo "== $name: replaying $(find "$corpus" -type f | wc -l) stored inputs =="
  if ! "$program" -runs=0 -artifact_prefix="$artifacts/$name-" "$corpus" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$name failed on a stored input" >&2
    return 1
  fi
  echo "== $name: new inputs for ${seconds}s =="
  # libFuzzer adds what it finds to the first folder: a scratch one, with
  # the stored corpus read from the second.
  mkdir -p "$scratch/$name"
  local options=()
  [ -z "$dict" ] || options=(-dict="$dict")
  if ! "$program" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch/$name" "$corpus" > "$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$name failed; its failing input is in $artifacts" >&2
    return 1
  fi
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec)" "$log"
}

fuzz request_fuzzer "$root/tests/server/fuzz/corpus" "$root/tests/server/fuzz/request.dict"
fuzz book_fuzzer "$root/tests/archive/fuzz/corpus" "$root/tests/archive/fuzz/book.dict"
fuzz page_search_fuzzer "$root/tests/search/fuzz/corpus"
echo "all three fuzz targets: no failure"
