#!/usr/bin/env bash
# brevanta-sandbox as a program: what it prints on start, the certificates it keeps in
# its state directory, its three origins, its log, its switches, and a clean stop on
# SIGINT and on SIGTERM. Every instance listens on free ports of its own.
# Usage: sandbox_program_test.sh path/to/brevanta-sandbox
set -euo pipefail

sandbox=$(realpath "$1")
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.out "$work"/*.log; do [[ -f $f ]] && { echo "--- $f" >&2; cat "$f" >&2; }; done
    exit 1
}

# Starts a sandbox in the background; sets $pid, $api, $issuer, $web, $ca.
start() {
    local name=$1
    shift
    "$sandbox" --port 0 --issuer-port 0 --web-port 0 --state-dir "$work/state" "$@" \
        </dev/null >"$work/$name.out" 2>"$work/$name.log" &
    pid=$!
    pids+=("$pid")
    local deadline=$((SECONDS + 30))
    until grep -q 'Stop with Ctrl+C.' "$work/$name.out" 2>/dev/null; do
        kill -0 "$pid" 2>/dev/null || fail "$name ended on start"
        ((SECONDS < deadline)) || fail "$name printed no banner"
        sleep 0.05
    done
    api=$(awk '$1 == "API" {print $2}' "$work/$name.out")
    issuer=$(awk '$1 == "Issuer" {print $2}' "$work/$name.out")
    web=$(awk '$1 == "Web" {print $2}' "$work/$name.out")
    ca=$(awk '$1 == "CA" {print $3}' "$work/$name.out")
}

# Sends a signal and expects a clean exit within 30 s.
stop_with() {
    local signal=$1 name=$2
    kill "-$signal" "$pid"
    local code=0
    wait "$pid" || code=$?
    ((code == 0)) || fail "$name exited with $code after SIG$signal"
    grep -q "SIG$signal received, stopping" "$work/$name.log" || fail "$name did not report SIG$signal"
    tail -n 1 "$work/$name.log" | grep -qx 'brevanta-sandbox: stopped' || fail "$name did not stop cleanly"
}

get() { curl -s --cacert "$ca" -o "$work/body" -w '%{http_code} %{content_type}' "$@"; }

start first
[[ $api =~ ^https://127\.0\.0\.1:[0-9]+$ ]] || fail "API origin $api"
[[ $ca == "$work/state/ca.pem" ]] || fail "CA file $ca"
[[ $(stat -c %a "$work/state/ca.key") == 600 ]] || fail "the CA key is readable by others"
[[ $(stat -c %a "$work/state") == 700 ]] || fail "the state directory is open to others"
grep -q '^  Demo key   bvk_sandbox_demo_7c41f2e9a8$' "$work/first.out" || fail "no demo key in the banner"

[[ $(get "$api/catalogue/v1") == "200 application/json" ]] || fail "catalogue"
[[ $(get -H 'X-API-Key: bvk_sandbox_demo_7c41f2e9a8' "$api/v1/account") == "200 application/json" ]] || fail "account"
[[ $(get -H 'X-API-Key: bvk_sandbox_demo_7c41f2e9a8' "$api/v1/fixtures?sport=football&limit=2") == "200 application/json" ]] ||
    fail "fixtures"
[[ $(get "$api/v1/account") == "401 application/problem+json" ]] || fail "account without a key"
[[ $(get "$web") == "200 text/html; charset=utf-8" ]] || fail "the keys page"
grep -q 'bvk_sandbox_demo_7c41f2e9a8' "$work/body" || fail "the keys page does not show the demo key"
[[ $(get "${issuer}/nothing-here") == "404 application/problem+json" ]] || fail "the issuer origin"
grep -q '^  Sign-in    ask$' "$work/first.out" || fail "the banner does not say how sign-ins are answered"
[[ $(get "$issuer/oauth/authorize?client_id=someone") == "400 text/html; charset=utf-8" ]] || fail "a bad sign-in request"
first_ca=$(sha256sum <"$ca")
stop_with INT first

grep -q '^api GET /v1/fixtures 200 .* req_[0-9a-f]*$' "$work/first.log" || fail "no log line for the fixtures read"
grep -q '^web GET /app/keys 200 ' "$work/first.log" || fail "no log line for the keys page"
! grep -qE 'bvk_|sport=|limit=' "$work/first.log" || fail "the log shows a key or a query"

# A second start keeps the authority, so clients that trust it go on trusting it.
start second --workspace exhausted --demo-key my-own-demo-key --fault none --sign-in decline --token-lifetime 90s
[[ $(sha256sum <"$ca") == "$first_ca" ]] || fail "the CA was replaced on restart"
grep -q '^  Demo key   my-own-demo-key$' "$work/second.out" || fail "the demo key setting"
[[ $(get -H 'X-API-Key: my-own-demo-key' "$api/v1/fixtures") == "402 application/problem+json" ]] ||
    fail "the exhausted demo workspace"
[[ $(get -H 'X-API-Key: bvk_sandbox_demo_7c41f2e9a8' "$api/v1/account") == "401 application/problem+json" ]] ||
    fail "the default demo key still opens the sandbox"
# A declining issuer sends a good sign-in request straight back with access_denied.
declined=$(curl -s --cacert "$ca" -o /dev/null -w '%{http_code} %{redirect_url}' -G "$issuer/oauth/authorize" \
    --data-urlencode client_id=brevanta-cli --data-urlencode code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM \
    --data-urlencode code_challenge_method=S256 --data-urlencode redirect_uri=http://127.0.0.1:18447/oauth/callback \
    --data-urlencode "resource=$api/v1" --data-urlencode response_type=code --data-urlencode scope=profile \
    --data-urlencode state=s1)
[[ $declined == "302 http://127.0.0.1:18447/oauth/callback?error=access_denied&state=s1" ]] || fail "the declining issuer: $declined"

# A busy port stops the start with a message; so do bad switches.
busy_port=${api##*:}
code=0
"$sandbox" --port "$busy_port" --issuer-port 0 --web-port 0 --state-dir "$work/state" >"$work/busy.out" 2>"$work/busy.log" || code=$?
((code == 1)) || fail "a busy port gave exit code $code"
grep -q "could not listen on 127.0.0.1:$busy_port" "$work/busy.log" || fail "no message for the busy port"
for bad in "--workspace sleepy" "--fault flaky" "--slow-delay soon" "--demo-key has\ space" "--sign-in maybe" \
    "--token-lifetime 0s" "--token-lifetime 1500ms"; do
    code=0
    eval "\"$sandbox\" --state-dir \"$work/state\" $bad" >/dev/null 2>"$work/bad.log" || code=$?
    ((code == 2)) || fail "$bad gave exit code $code"
done
stop_with TERM second
echo "ok"
