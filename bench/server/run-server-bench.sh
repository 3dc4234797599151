#!/usr/bin/env bash
# Page server benchmark. Prints figures from one run on this machine; it
# asserts nothing. Usage: bench/server/run-server-bench.sh [BUILD_DIR]
# Needs wrk, nginx (nginx-light) and curl. BENCH_SECONDS sets each wrk run's length.
set -euo pipefail

build=${1:-build}
quire=$build/bin/quire
tool=$build/bin/server_bench_tool
seconds=${BENCH_SECONDS:-10}
connections=${BENCH_CONNECTIONS:-32}
for program in wrk nginx curl "$quire" "$tool"; do
    command -v "$program" > /dev/null || { echo "missing: $program" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quire-server-bench-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

echo "preparing books in $work (a 500 MB entry among them) ..."
"$tool" "$work"

# Starts `quire serve BOOK`; sets serve_pid and serve_url.
start_serve() {
    local out=$work/serve-$RANDOM.url
    "$quire" serve "$1" > "$out" &
    serve_pid=$!
    pids+=("$serve_pid")
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    serve_url=$(head -n 1 "$out")
    serve_url=${serve_url%/index.html}
}

stop() {
    kill "$1"
    wait "$1" 2> /dev/null || true
}

# Prints the requests per second wrk measured; its error lines go to stderr.
requests_per_second() {
    local report
    report=$(wrk -t1 -c"$connections" -d"${seconds}s" -H "Connection: close" "$1")
    grep -E "Socket errors|Non-2xx" <<< "$report" >&2 || true
    awk '/Requests\/sec/ { print $2 }' <<< "$report"
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

echo
echo "== 10 KB page, Connection: close, wrk -t1 -c$connections -d${seconds}s =="
start_serve "$work/small.book"
small_pid=$serve_pid
quire_rate=$(requests_per_second "$serve_url/index.html")
stop "$small_pid"

nginx_port=$((20000 + RANDOM % 9000))
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
pids+=("$nginx_pid")
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/index.html" && break
    sleep 0.05
done
cmp -s <(curl -s "http://127.0.0.1:$nginx_port/index.html") "$work/www/index.html" || echo "warning: nginx does not serve the page" >&2
nginx_rate=$(requests_per_second "http://127.0.0.1:$nginx_port/index.html")
stop "$nginx_pid"
printf "quire serve: %12.0f requests/s\n" "$quire_rate"
printf "nginx:       %12.0f requests/s (one worker)\n" "$nginx_rate"
echo "quire serve / nginx: $(ratio "$quire_rate" "$nginx_rate")"

echo
echo "== one 500 MB entry, streamed =="
start_serve "$work/huge.book"
huge_pid=$serve_pid
before=$(awk '/VmHWM/ { print $2 }' "/proc/$huge_pid/status")
read -r size took < <(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "$serve_url/video.avi")
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$huge_pid/status")
stop "$huge_pid"
memcpy=$("$tool" memcpy)
echo "bytes received:        $size"
echo "throughput:            $(awk -v s="$size" -v t="$took" 'BEGIN { printf "%.0f", s / t / 1e6 }') MB/s (curl to /dev/null)"
echo "memory copy speed:     $memcpy MB/s (memcpy of 64 MB)"
echo "peak resident memory:  $((peak / 1024)) MB ($((before / 1024)) MB before the transfer)"

echo
echo "== 50,000-entry book against 5-entry book, 10 KB page =="
start_serve "$work/small.book"
small_pid=$serve_pid
five_rate=$(requests_per_second "$serve_url/index.html")
stop "$small_pid"
start_serve "$work/many.book"
many_pid=$serve_pid
many_rate=$(requests_per_second "$serve_url/p/49999.html")
stop "$many_pid"
printf "5 entries:      %12.0f requests/s\n" "$five_rate"
printf "50,000 entries: %12.0f requests/s (the last entry of the list)\n" "$many_rate"
echo "50,000 / 5: $(ratio "$many_rate" "$five_rate")"
