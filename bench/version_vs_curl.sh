#!/usr/bin/env bash
# Start-up cost side by side: `brevanta version` against `curl --version`, many runs
# each, printing both medians and their ratio. Usage: bench/version_vs_curl.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
brevanta=${BREVANTA:-build/release/src/brevanta}
if [[ ! -x $brevanta ]]; then
    cmake --preset release >/dev/null
    cmake --build --preset release --target brevanta >/dev/null
fi

# Median wall time in microseconds of running the command `runs` times.
median_us() {
    local -a times=()
    local i start end
    for ((i = 0; i < runs; i++)); do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'
}

b=$(median_us "$brevanta" version -o json)
c=$(median_us curl --version)
printf 'runs: %d\n' "$runs"
printf 'brevanta version -o json: median %d us\n' "$b"
printf 'curl --version:           median %d us\n' "$c"
awk -v b="$b" -v c="$c" 'BEGIN { printf "ratio brevanta/curl: %.2f\n", b / c }'
