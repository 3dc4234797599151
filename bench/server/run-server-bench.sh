#!/usr/bin/env bash
# Page server benchmark. Prints figures from one run on this machine; it
# asserts nothing. Usage: bench/server/run-server-bench.sh [BUILD_DIR]
# Installs wrk, nginx (nginx-light) and curl when missing. BENCH_SECONDS sets each wrk run's
# length, BENCH_ROUNDS how often each figure is measured (runs alternate
# between the servers compared and the median counts, which damps the noise
# of a two-core machine where client and server share the cores).
set -euo pipefail

# wrk and nginx are installed here and nowhere else, with nginx's own service
# neither started nor enabled: this script runs nginx itself on a free port.
"$(dirname "$0")/../../scripts/install-deps.sh" bench

build=${1:-build}
quire=$build/bin/quire
tool=$build/bin/server_bench_tool
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-5}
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

# Starts `quire serve BOOK`; sets serve_pid and serve_base (URL without path).
start_serve() {
    local out=$work/serve-$RANDOM.url
    "$quire" serve "$1" > "$out" &
    serve_pid=$!
    pids+=("$serve_pid")
    for _ in $(seq 100); do
        [ -s "$out" ] && break
        sleep 0.05
    done
    local url
    url=$(head -n 1 "$out")
    serve_base=${url%/index.html}
}

start_nginx() {
    nginx_port=$((20000 + RANDOM % 9000))
    cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 4096; }
http {
    access_log off;
    # Connections are kept as long as wrk keeps them, as ours are.
    keepalive_requests 1000000;
    sendfile on;
    tcp_nopush on;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/www;
    }
    # The same files read into buffers and sent from them, as a server must
    # that changes the bytes on the way (ours unscrambles them).
    server {
        listen 127.0.0.1:$((nginx_port + 1));
        root $work/www;
        sendfile off;
        output_buffers 2 256k;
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
    cmp -s <(curl -s "http://127.0.0.1:$nginx_port/index.html") "$work/www/index.html" \
        || echo "warning: nginx does not serve the page" >&2
}

stop() {
    kill "$1"
    wait "$1" 2> /dev/null || true
}

# Prints the requests per second wrk measured; its error lines go to stderr.
# A second argument "keep-alive" lets each connection carry request after
# request, as browsers do; otherwise every request has a connection of its own.
requests_per_second() {
    local report
    local header=(-H "Connection: close")
    [ "${2:-}" = keep-alive ] && header=()
    report=$(wrk -t1 -c"$connections" -d"${seconds}s" "${header[@]}" "$1")
    grep -E "Socket errors|Non-2xx" <<< "$report" >&2 || true
    awk '/Requests\/sec/ { print $2 }' <<< "$report"
}

median() {
    printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

start_serve "$work/small.book"
small_pid=$serve_pid
small_base=$serve_base
start_serve "$work/many.book"
many_pid=$serve_pid
many_base=$serve_base
start_nginx

echo
echo "== 10 KB page, Connection: close, wrk -t1 -c$connections -d${seconds}s, median of $rounds =="
quire_runs=()
nginx_runs=()
many_runs=()
# Each round starts with another of the three, so none always runs first.
for round in $(seq "$rounds"); do
    for turn in 0 1 2; do
        case $(((round + turn) % 3)) in
        0) quire_runs+=("$(requests_per_second "$small_base/index.html")") ;;
        1) nginx_runs+=("$(requests_per_second "http://127.0.0.1:$nginx_port/index.html")") ;;
        2) many_runs+=("$(requests_per_second "$many_base/p/49999.html")") ;;
        esac
    done
done
quire_rate=$(median "${quire_runs[@]}")
nginx_rate=$(median "${nginx_runs[@]}")
many_rate=$(median "${many_runs[@]}")
printf "quire serve: %9.0f requests/s   (runs: %s)\n" "$quire_rate" "${quire_runs[*]}"
printf "nginx:       %9.0f requests/s   (one worker; runs: %s)\n" "$nginx_rate" "${nginx_runs[*]}"
echo "quire serve / nginx: $(ratio "$quire_rate" "$nginx_rate")"

echo
echo "== 10 KB page, connections kept open (keep-alive), wrk -t1 -c$connections -d${seconds}s, median of $rounds =="
kept_quire_runs=()
kept_nginx_runs=()
for round in $(seq "$rounds"); do
    for turn in 0 1; do
        case $(((round + turn) % 2)) in
        0) kept_quire_runs+=("$(requests_per_second "$small_base/index.html" keep-alive)") ;;
        1) kept_nginx_runs+=("$(requests_per_second "http://127.0.0.1:$nginx_port/index.html" keep-alive)") ;;
        esac
    done
done
kept_quire_rate=$(median "${kept_quire_runs[@]}")
kept_nginx_rate=$(median "${kept_nginx_runs[@]}")
printf "quire serve: %9.0f requests/s   (runs: %s)\n" "$kept_quire_rate" "${kept_quire_runs[*]}"
printf "nginx:       %9.0f requests/s   (one worker; runs: %s)\n" "$kept_nginx_rate" "${kept_nginx_runs[*]}"
echo "quire serve / nginx, keep-alive: $(ratio "$kept_quire_rate" "$kept_nginx_rate")"

echo
echo "== 50,000-entry book against 5-entry book, 10 KB page =="
printf "5 entries:      %9.0f requests/s\n" "$quire_rate"
printf "50,000 entries: %9.0f requests/s   (the list's last entry; runs: %s)\n" "$many_rate" "${many_runs[*]}"
echo "50,000 / 5: $(ratio "$many_rate" "$quire_rate")"

echo
echo "== one 500 MB entry, streamed to curl =="
stop "$small_pid"
stop "$many_pid"
start_serve "$work/huge.book"
huge_pid=$serve_pid
before=$(awk '/VmHWM/ { print $2 }' "/proc/$huge_pid/status")
speeds=()
for _ in $(seq "$rounds"); do
    read -r size took < <(curl -s -o /dev/null -w '%{size_download} %{time_total}\n' "$serve_base/video.avi")
    [ "$size" = 500000000 ] || echo "warning: received $size bytes" >&2
    speeds+=("$(awk -v s="$size" -v t="$took" 'BEGIN { printf "%.0f", s / t / 1e6 }')")
done
peak=$(awk '/VmHWM/ { print $2 }' "/proc/$huge_pid/status")
read -r stalled_median stalled_slowest < <("$tool" stalled "${serve_base##*:}" 1000 /video.avi /index.html)
stalled_peak=$(awk '/VmHWM/ { print $2 }' "/proc/$huge_pid/status")
stalled_after=$(awk '/VmRSS/ { print $2 }' "/proc/$huge_pid/status")
stop "$huge_pid"
nginx_speeds=()
for _ in $(seq "$rounds"); do
    nginx_speeds+=("$(curl -s -o /dev/null -w '%{speed_download}\n' "http://127.0.0.1:$nginx_port/video.avi" \
        | awk '{ printf "%.0f", $1 / 1e6 }')")
done
copying_speeds=()
for _ in $(seq "$rounds"); do
    copying_speeds+=("$(curl -s -o /dev/null -w '%{speed_download}\n' "http://127.0.0.1:$((nginx_port + 1))/video.avi" \
        | awk '{ printf "%.0f", $1 / 1e6 }')")
done
stop "$nginx_pid"
memcpy=$("$tool" memcpy)
echo "quire serve:           $(median "${speeds[@]}") MB/s   (runs: ${speeds[*]})"
echo "nginx, same file:      $(median "${nginx_speeds[@]}") MB/s   (sendfile; what loopback and curl take here)"
echo "nginx, sendfile off:   $(median "${copying_speeds[@]}") MB/s   (read into buffers and sent from them; runs: ${copying_speeds[*]})"
echo "quire serve / nginx:   $(ratio "$(median "${speeds[@]}")" "$(median "${nginx_speeds[@]}")") with sendfile, $(ratio "$(median "${speeds[@]}")" "$(median "${copying_speeds[@]}")") with sendfile off"
echo "memory copy speed:     $memcpy MB/s   (memcpy of 64 MB)"
echo "peak resident memory:  $((peak / 1024)) MB   ($((before / 1024)) MB before the first transfer)"

echo
echo "== the 10 KB page while 1,000 readers of the 500 MB entry (4 KB receive buffers) take nothing =="
echo "answered in:           $stalled_median ms median, $stalled_slowest ms at most (20 requests)"
echo "server resident:       $((stalled_peak / 1024)) MB at most, $((stalled_after / 1024)) MB after the readers closed"

if [ -x "$build/bin/server_handler_bench" ]; then
    echo
    echo "== in process, no sockets: answering the 10 KB page, and the lookup alone =="
    "$build/bin/server_handler_bench" --benchmark_filter='HandleRequest|Lookup' 2>/dev/null | grep -E "^(Handle|Lookup)"
fi
