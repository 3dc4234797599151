#!/usr/bin/env bash
# 10 KB page throughput of quire serve on a compact book against the plain
# book of the same folder (wrk, Connection: close, runs alternating between
# the two, median counts). Prints figures and their ratio; asserts nothing.
# Usage: bench/archive/run-serve-formats-bench.sh [BUILD_DIR] [FOLDER]
# FOLDER defaults to a generated page; its index.html is the page asked for.
set -euo pipefail

"$(dirname "$0")/../../scripts/install-deps.sh" bench

build=${1:-build}
folder=${2:-}
quire=$build/bin/quire
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-5}
connections=${BENCH_CONNECTIONS:-32}
for program in wrk curl "$quire"; do
    command -v "$program" > /dev/null || { echo "missing: $program" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quire-formats-bench-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "$folder" ]; then
    folder=$work/site
    mkdir -p "$folder"
    {
        echo "<!DOCTYPE html><html><head><title>Page</title><link rel=stylesheet href=style.css></head><body>"
        for i in $(seq 220); do echo "<p class=\"docblock\">Returns the value $((i * 7919 % 1000)) for key $i.</p>"; done
        echo "</body></html>"
    } > "$work/page"
    head -c 10240 "$work/page" > "$folder/index.html"
fi
printf '\x7fELF' > "$work/viewer"
"$quire" pack "$folder" -o "$work/plain.book" --viewer "$work/viewer" --seed 5 --format plain > /dev/null
"$quire" pack "$folder" -o "$work/compact.book" --viewer "$work/viewer" --seed 5 > /dev/null

start_serve() {
    "$quire" serve "$1" > "$work/url" &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$work/url" ] && break
        sleep 0.1
    done
    sed -E 's#^(http://[^/]*)/.*#\1#' "$work/url"
    : > "$work/url"
}
plain_base=$(start_serve "$work/plain.book")
compact_base=$(start_serve "$work/compact.book")
cmp <(curl -s "$plain_base/index.html") <(curl -s "$compact_base/index.html") || { echo "the two books send different bytes" >&2; exit 1; }

requests_per_second() {
    wrk -t1 -c"$connections" -d"${seconds}s" -H "Connection: close" "$1" | awk '/Requests\/sec/ { print $2 }'
}
median() {
    printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
plain_runs=()
compact_runs=()
for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 0 ]; then
        plain_runs+=("$(requests_per_second "$plain_base/index.html")")
        compact_runs+=("$(requests_per_second "$compact_base/index.html")")
    else
        compact_runs+=("$(requests_per_second "$compact_base/index.html")")
        plain_runs+=("$(requests_per_second "$plain_base/index.html")")
    fi
done
plain_rate=$(median "${plain_runs[@]}")
compact_rate=$(median "${compact_runs[@]}")
size=$(stat -c %s "$folder/index.html")
echo "== $size-byte page, Connection: close, wrk -t1 -c$connections -d${seconds}s, median of $rounds =="
printf "plain book:   %9.0f requests/s   (runs: %s)\n" "$plain_rate" "${plain_runs[*]}"
printf "compact book: %9.0f requests/s   (runs: %s)\n" "$compact_rate" "${compact_runs[*]}"
awk -v a="$compact_rate" -v b="$plain_rate" 'BEGIN { printf "compact / plain: %.2f\n", a / b }'
