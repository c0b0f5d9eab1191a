#!/usr/bin/env bash
# Start-up cost side by side: `brevanta version` against `curl --version` over many
# runs each (hyperfine), printing both medians and their ratio.
# Usage: bench/version_vs_curl.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
brevanta=${BREVANTA:-build/release/src/brevanta}
if [[ ! -x $brevanta ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target brevanta >/dev/null
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
hyperfine --style none --shell=none --warmup 20 --runs "$runs" --export-json "$results" \
    "$brevanta version -o json" "curl --version" >/dev/null

jq -r --argjson runs "$runs" '
  .results as $r
  | ($r[0].median * 1e6 | floor) as $b
  | ($r[1].median * 1e6 | floor) as $c
  | "runs: \($runs)",
    "brevanta version -o json: median \($b) us",
    "curl --version:           median \($c) us",
    "ratio brevanta/curl: \((($b / $c) * 100 | round) / 100)"' "$results"

# Wall time on a shared machine is noisy; instructions executed are repeatable.
if command -v valgrind >/dev/null; then
    instructions() {
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
            awk '/refs:/ { gsub(",", "", $NF); print $NF }'
    }
    bi=$(instructions "$brevanta" version -o json)
    ci=$(instructions curl --version)
    printf 'instructions: brevanta %d, curl %d, ratio %s\n' "$bi" "$ci" "$(awk -v b="$bi" -v c="$ci" 'BEGIN { printf "%.2f", b / c }')"
fi
