#!/usr/bin/env bash
# Starts the end-to-end tests' sandbox in the background and returns once it answers.
# Its standard output and log go to files in the state directory; sandbox_stop.sh ends it.
# Its sign-in page approves at once: a headless browser has nobody to press Approve.
# Usage: sandbox_start.sh path/to/brevanta-sandbox state-dir api-port
set -euo pipefail

sandbox=$1
state=$2
port=$3
mkdir -p "$state"
pidfile=$state/sandbox.pid

# A sandbox left over from an interrupted run holds the port: end it, by its own id.
if [[ -f $pidfile ]]; then
    old=$(cat "$pidfile")
    if [[ -n $old ]] && tr '\0' ' ' <"/proc/$old/cmdline" 2>/dev/null | grep -q -- "brevanta-sandbox .*--state-dir $state"; then
        kill -TERM "$old" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$old" 2>/dev/null || break; sleep 0.1; done
    fi
    rm -f "$pidfile"
fi

"$sandbox" --port "$port" --issuer-port $((port + 1)) --web-port $((port + 2)) --state-dir "$state" --sign-in approve \
    </dev/null >"$state/sandbox.out" 2>"$state/sandbox.log" &
pid=$!
echo "$pid" >"$pidfile"

# The banner comes once this very process listens (another one may hold the port);
# then it has to answer.
deadline=$((SECONDS + 45))
until grep -q 'Stop with Ctrl+C.' "$state/sandbox.out" 2>/dev/null &&
    curl -sf --cacert "$state/ca.pem" -o /dev/null "https://127.0.0.1:$port/catalogue/v1" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the sandbox ended before it answered:" >&2
        cat "$state/sandbox.log" >&2
        rm -f "$pidfile"
        exit 1
    fi
    if ((SECONDS >= deadline)); then
        echo "the sandbox did not answer within 45 s" >&2
        kill -TERM "$pid" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
cat "$state/sandbox.out"
