#!/usr/bin/env bash
# Stops the sandbox that sandbox_start.sh started, and checks its log: one line per
# request and never a credential in it.
# Usage: sandbox_stop.sh state-dir
set -euo pipefail

state=$1
pidfile=$state/sandbox.pid
[[ -f $pidfile ]] || { echo "no sandbox was started from $state" >&2; exit 1; }
pid=$(cat "$pidfile")
rm -f "$pidfile"
kill -TERM "$pid"
for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the sandbox did not stop within 30 s of SIGTERM" >&2
    exit 1
fi

log=$state/sandbox.log
echo "$(grep -c '^api ' "$log") API requests served"
tail -n 2 "$log"
grep -q 'brevanta-sandbox: stopped' "$log" || { echo "the sandbox did not stop cleanly" >&2; exit 1; }
if grep -nE 'bvk_|Bearer|X-API-Key' "$log"; then
    echo "the log shows a credential" >&2
    exit 1
fi
