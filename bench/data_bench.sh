#!/usr/bin/env bash
# `brevanta odds get` in each output format against curl fetching the same page from
# the same server with the same anchor and writing to the same place, on two servers:
# the project's Beast page server and nginx, both on one loopback port (in turn) with
# one certificate. Two pages: about 8 MiB (some 10,400 quotes) and 100 quotes.
# Every command runs once per round, in rotating order, for 9 rounds (after one warm-up
# round); the tables give the medians of wall time, peak RSS and minor page faults,
# the ratios against curl and against the body, and whether the goals are met.
#
# Usage: bench/data_bench.sh [--rounds N] [--before REV] [--save DIR] [--cpus LIST]
#   --before REV  also builds the program as it was at git revision REV, for the same
#                 server, and measures it in the same rounds: each row reads before → after
#   --save DIR    keeps the raw medians (DIR/beast.json, DIR/nginx.json); then
#                 bench/data_bench_runs.py report DIR/nginx.json prints them again
#   --cpus LIST   pins servers and clients to these CPUs (taskset -c LIST)
# Needs nginx (nginx-light), curl, jq, python3 and /usr/bin/time; no root.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=9
save=
cpus=
before=
while (($#)); do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --save) save=$2; shift 2 ;;
        --before) before=$2; shift 2 ;;
        --cpus) cpus=$2; shift 2 ;;
        *) echo "usage: bench/data_bench.sh [--rounds N] [--before REV] [--save DIR] [--cpus LIST]" >&2; exit 2 ;;
    esac
done
pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")

work=$(mktemp -d)
server_pid=
nginx_pid=
cleanup() {
    if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
    if [[ -n $nginx_pid ]]; then kill -QUIT "$nginx_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cmake --preset release >/dev/null
cmake --build --preset release --target odds_page_server >/dev/null

# The TLS material lives in a fixed place, so that the anchor the bench build is
# configured with keeps its path from run to run.
tls=$root/build/bench/tls
mkdir -p "$tls" "$work/pages"
"${pin[@]}" build/release/bench/odds_page_server "$tls" "$work/pages" >"$work/origin" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/origin ]] && break
    sleep 0.1
done
read -r origin large small <"$work/origin"
port=${origin##*:}
ca=$tls/ca.pem

# A release build whose built-in origin is the server and whose extra anchor is its CA.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTA_BUILD_TESTS=OFF \
    -DBREVANTA_BUILD_BENCHMARKS=OFF -DBREVANTA_API_ORIGIN="$origin" -DBREVANTA_CA_FILE="$ca" >/dev/null
cmake --build build/bench --target brevanta >/dev/null
export BREVANTA_API_KEY=bk_bench_0123456789

# The same for the earlier revision, from its own copy of the sources.
before_args=()
if [[ -n $before ]]; then
    rev=$(git rev-parse --short "$before")
    rm -rf build/bench-before && mkdir -p build/bench-before/src
    git archive "$rev" | tar -x -C build/bench-before/src
    cmake -S build/bench-before/src -B build/bench-before/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBREVANTA_BUILD_TESTS=OFF -DBREVANTA_BUILD_BENCHMARKS=OFF -DBREVANTA_API_ORIGIN="$origin" \
        -DBREVANTA_CA_FILE="$ca" >/dev/null
    cmake --build build/bench-before/build --target brevanta >/dev/null
    before_args=(--before "$root/build/bench-before/build/src/brevanta")
fi

measure() {
    local server=$1
    # Every format must succeed before anything is timed.
    for format in json tsv table; do
        "$root/build/bench/src/brevanta" -o "$format" odds get --all-accessible >/dev/null 2>"$work/err" || {
            echo "$server: brevanta -o $format failed:" >&2
            cat "$work/err" >&2
            exit 1
        }
    done
    "${pin[@]}" python3 bench/data_bench_runs.py measure --server "$server" --origin "$origin" --ca "$ca" \
        --brevanta "$root/build/bench/src/brevanta" "${before_args[@]}" --large "$large" --small "$small" \
        --rounds "$rounds" --out "$work/$server.json"
}

measure beast
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=

# nginx on the same port with the same certificate, from a private prefix.
prefix=$work/nginx
mkdir -p "$prefix/temp"
user_line=
((EUID == 0)) && user_line="user root;"
cat >"$prefix/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $prefix/temp/body;
    proxy_temp_path $prefix/temp/proxy;
    fastcgi_temp_path $prefix/temp/fastcgi;
    uwsgi_temp_path $prefix/temp/uwsgi;
    scgi_temp_path $prefix/temp/scgi;
    sendfile on;
    map \$arg_limit \$page { default odds.json; 100 odds-100.json; }
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $tls/server.pem;
        ssl_certificate_key $tls/server.key;
        root $work/pages;
        location = /v1/odds {
            types { }
            default_type application/json;
            add_header X-Request-ID bench-request;
            add_header X-Brevanta-Credit-Cost 1;
            add_header X-Brevanta-Rate-Remaining 59;
            add_header X-Brevanta-Rate-Limit 60;
            try_files /\$page =404;
        }
    }
}
EOF
"${pin[@]}" nginx -p "$prefix" -e "$prefix/error.log" -c "$prefix/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
    curl -s -o /dev/null --cacert "$ca" "$origin/v1/odds?limit=100" && break
    kill -0 "$nginx_pid" 2>/dev/null || {
        cat "$prefix/error.log" >&2
        exit 1
    }
    sleep 0.1
done
cmp -s <(curl -s --cacert "$ca" "$origin/v1/odds") "$work/pages/odds.json" || {
    echo "nginx does not serve the page" >&2
    exit 1
}
measure nginx

echo "brevanta $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src || echo ' (modified)')${before:+ against $rev}, $(nproc) CPUs${cpus:+, pinned to CPUs $cpus}"
for server in beast nginx; do
    echo
    python3 bench/data_bench_runs.py report "$work/$server.json"
done
if [[ -n $save ]]; then
    mkdir -p "$save"
    cp "$work/beast.json" "$work/nginx.json" "$save/"
fi
