#!/usr/bin/env bash
# The data command on the largest page it reads: an odds page of about 8 MiB served
# over loopback TLS, read with `brevanta odds get` in each output format and side by
# side with `curl | jq -c .` and with the bare fetch by curl, in one hyperfine run.
# Prints the medians, their ratios and the peak memory of each brevanta run.
#
# curl trusts what brevanta trusts: the system bundle plus the server's CA (brevanta
# is built with that CA as its extra anchor, as the build setting adds it to the
# system store). The bare fetch with the CA alone is listed for reference.
# Usage: bench/data_bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
root=$PWD
work=$(mktemp -d)
server_pid=
cleanup() {
    if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

cmake --preset release >/dev/null
cmake --build --preset release --target odds_page_server >/dev/null

mkdir -p build/bench
ca=$root/build/bench/bench-ca.pem
build/release/bench/odds_page_server "$ca" "$work/page.json" >"$work/origin" &
server_pid=$!
for _ in $(seq 100); do
    [[ -s $work/origin ]] && break
    sleep 0.1
done
read -r origin size <"$work/origin"

# A release build whose built-in origin is the server and whose extra anchor is its CA.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBREVANTA_BUILD_TESTS=OFF \
    -DBREVANTA_BUILD_BENCHMARKS=OFF -DBREVANTA_API_ORIGIN="$origin" -DBREVANTA_CA_FILE="$ca" >/dev/null
cmake --build build/bench --target brevanta >/dev/null
brevanta=$root/build/bench/src/brevanta
export BREVANTA_API_KEY=bk_bench_0123456789

system_bundle=$(curl-config --ca 2>/dev/null || true)
[[ -f $system_bundle ]] || system_bundle=/etc/ssl/certs/ca-certificates.crt
cat "$system_bundle" "$ca" >"$work/trust.pem"
url="$origin/v1/odds?fixture=X"

# Every format must succeed before anything is timed.
for format in json tsv table; do
    "$brevanta" -o "$format" odds get --fixture X >/dev/null 2>"$work/err" || {
        echo "brevanta -o $format failed:" >&2
        cat "$work/err" >&2
        exit 1
    }
done

results=$work/results.json
hyperfine --style none --warmup 3 --runs "$runs" --export-json "$results" \
    -n curl-jq "curl -s --cacert $work/trust.pem '$url' | jq -c . >/dev/null" \
    -n curl "curl -s --cacert $work/trust.pem '$url' -o /dev/null" \
    -n curl-ca-only "curl -s --cacert $ca '$url' -o /dev/null" \
    -n json "$brevanta -o json odds get --fixture X" \
    -n tsv "$brevanta -o tsv odds get --fixture X" \
    -n table "$brevanta -o table odds get --fixture X" >/dev/null

peak() {
    local most=0 kb
    for _ in 1 2 3; do
        /usr/bin/time -o "$work/rss" -f %M "$brevanta" -o "$1" odds get --fixture X >/dev/null 2>&1
        kb=$(tail -1 "$work/rss")
        ((kb > most)) && most=$kb
    done
    echo "$most"
}
rss_json=$(peak json)
rss_tsv=$(peak tsv)
rss_table=$(peak table)

jq -r --argjson size "$size" --argjson rj "$rss_json" --argjson rt "$rss_tsv" --argjson rb "$rss_table" '
  (.results | map({key: .command, value: .median}) | from_entries) as $m
  | def ms(x): ((x * 10000 | round) / 10 | tostring) + " ms";
    def ratio(a; b): ((a / b) * 100 | round) / 100;
    def check(v; limit): if v <= limit then "ok" else "over" end;
    def mib(kb): ((kb / 1024 * 10 | round) / 10 | tostring) + " MiB";
  "page: \($size) bytes (\((($size / 1048576) * 100 | round) / 100) MiB)",
  "medians:",
  "  curl | jq -c .         \(ms($m["curl-jq"]))",
  "  curl (bare fetch)      \(ms($m["curl"]))",
  "  curl, test CA only     \(ms($m["curl-ca-only"]))",
  "  brevanta -o json       \(ms($m["json"]))",
  "  brevanta -o tsv        \(ms($m["tsv"]))",
  "  brevanta -o table      \(ms($m["table"]))",
  "ratios (target):",
  "  json / curl+jq   \(ratio($m["json"]; $m["curl-jq"]))  (<= 0.1: \(check($m["json"] / $m["curl-jq"]; 0.1)))",
  "  json / bare      \(ratio($m["json"]; $m["curl"]))  (<= 2: \(check($m["json"] / $m["curl"]; 2)))",
  "  tsv / curl+jq    \(ratio($m["tsv"]; $m["curl-jq"]))  (<= 0.2: \(check($m["tsv"] / $m["curl-jq"]; 0.2)))",
  "  table / curl+jq  \(ratio($m["table"]; $m["curl-jq"]))  (<= 0.2: \(check($m["table"] / $m["curl-jq"]; 0.2)))",
  "peak RSS (target <= 4x the body, \(mib($size * 4 / 1024))):",
  "  -o json   \(mib($rj))  \(ratio($rj * 1024; $size))x",
  "  -o tsv    \(mib($rt))  \(ratio($rt * 1024; $size))x  (\(check($rt * 1024 / $size; 4)))",
  "  -o table  \(mib($rb))  \(ratio($rb * 1024; $size))x  (\(check($rb * 1024 / $size; 4)))"' "$results"
