#!/usr/bin/env bash
# Browser sign-in end to end: brevanta-e2e hands the authorization address to xdg-open,
# whose BROWSER is a headless Chromium; Chromium trusts the sandbox's CA through an NSS
# database in the private HOME, loads the issuer's page and follows its redirect to the
# loopback listener. The session lands in the real Secret Service; `auth status` then
# shows the workspace. A declined sign-in (Chromium sent to the page's Decline address)
# ends with exit code 3 and saves nothing.
# Run inside tests/e2e/with_keyring.sh (its HOME is a fresh one) with the sandbox fixture,
# whose issuer approves at once.
source "$(dirname "${BASH_SOURCE[0]}")/sandbox_lib.sh"

for tool in chromium certutil xdg-open secret-tool jq; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/bootstrap installs it)"
done
[[ $HOME == "${TMPDIR:-/tmp}"/brevanta-keyring.* ]] || fail "run this inside with_keyring.sh: it writes to HOME"

# Every Chromium this test starts leads a process group of its own, noted here.
alive_in_group() { ps -eo pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { found = 1 } END { exit !found }'; }
stop_browsers() {
    local pidfile pid
    for pidfile in "$work"/chromium.*/pid; do
        [[ -f $pidfile ]] || continue
        pid=$(cat "$pidfile")
        rm -f "$pidfile"
        [[ $pid =~ ^[0-9]+$ ]] || continue
        kill -TERM -- "-$pid" 2>/dev/null || continue
        # Zombies wait for whoever reaps orphans; only live processes count.
        for _ in $(seq 50); do
            alive_in_group "$pid" || break
            sleep 0.1
        done
        kill -KILL -- "-$pid" 2>/dev/null || true
    done
}
trap 'stop_browsers; rm -rf "$work"' EXIT

# Chromium reads trust anchors from the NSS database in HOME.
mkdir -p "$HOME/.pki/nssdb"
certutil -d "sql:$HOME/.pki/nssdb" -N --empty-password
certutil -d "sql:$HOME/.pki/nssdb" -A -t "C,," -n brevanta-sandbox -i "$BREVANTA_E2E_CA"

# The browser xdg-open starts: Chromium in the background, left running, and back at
# once. With DECISION=decline it goes to the page's Decline address instead.
cat >"$work/browser" <<EOF
#!/bin/sh
run=\$(mktemp -d "$work/chromium.XXXXXX")
address=\$1
if [ "\${DECISION:-}" = decline ]; then
    address=\$(printf '%s' "\$1" | sed 's|/oauth/authorize?|/oauth/decide?decision=decline\\&|')
fi
printf '%s\n' "\$address" >"\$run/address"
setsid chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \\
    --disable-background-networking --disable-component-update --disable-sync --no-proxy-server \\
    --user-data-dir="\$run/profile" "\$address" </dev/null >"\$run/log" 2>&1 &
echo \$! >"\$run/pid"
EOF
chmod +x "$work/browser"

# xdg-open must see no desktop, so that it hands the address to BROWSER.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY
export BROWSER=$work/browser

log=$BREVANTA_E2E_STATE/sandbox.log
sign_in() {
    last_command="DECISION=${DECISION:-approve} brevanta auth browser $*"
    code=0
    timeout 45 "$BREVANTA_E2E_BIN" auth browser "$@" >"$work/out" 2>"$work/err" || code=$?
    stop_browsers
}
status() {
    last_command="brevanta auth status $*"
    code=0
    "$BREVANTA_E2E_BIN" auth status "$@" >"$work/out" 2>"$work/err" || code=$?
}
logged() { grep -c -- "$1" "$log" || true; }

finish_line="Finish signing in and approving Brevanta CLI in your browser."

# --- declined: exit code 3, nothing saved ---
declines=$(logged '^issuer GET /oauth/decide 302 ')
DECISION=decline sign_in -o json
expect_code 3
expect_err_line "$finish_line"
expect_err_line "Browser sign-in was declined."
grep -qF "Open this address" "$work/err" && fail "the browser was not started"
[[ -s $work/out ]] && fail "a declined sign-in printed a result"
(($(logged '^issuer GET /oauth/decide 302 ') == declines + 1)) || fail "Chromium never reached the Decline address"
status -o json
expect_code 3
expect_err_line "sign in with brevanta auth browser, or connect an API key with brevanta auth login"

# --- approved: the session is saved in the Secret Service ---
approvals=$(logged '^issuer GET /oauth/authorize 302 ')
exchanges=$(logged '^issuer POST /oauth/token 200 ')
sign_in -o json
expect_code 0
[[ $(cat "$work/err") == "$finish_line" ]] || fail "standard error holds more than the browser line"
(($(logged '^issuer GET /oauth/authorize 302 ') == approvals + 1)) || fail "Chromium never loaded the issuer's page"
(($(logged '^issuer POST /oauth/token 200 ') == exchanges + 1)) || fail "no token exchange at the issuer"
uuid='^[a-f0-9]{8}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{4}-[a-f0-9]{12}$'
jq -e --arg uuid "$uuid" '.schema == "brevanta.cli.auth.v1" and .connected == true and .profile == "default"
    and .account.credential_kind == "cli_oauth" and (.account.id | test($uuid))
    and .account.name == "Sandbox Trading Desk" and (.expires_at | test("Z$"))' "$work/out" >/dev/null ||
    fail "not the connected document"
workspace=$(jq -r .account.id "$work/out")

session=$(secret-tool lookup service io.brevanta.cli.oauth user "$BREVANTA_E2E_ORIGIN/default") ||
    fail "no session in the Secret Service"
jq -e --arg ws "$workspace" '(.access_token | test("^[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+$"))
    and .workspace == $ws and (.expires_at | length > 0)' <<<"$session" >/dev/null ||
    fail "the saved session is not the sign-in's"

status -o json
expect_code 0
# In JSON the identity page as the sandbox sent it to the session's bearer token.
jq -e --arg ws "$workspace" '.data[0].id == $ws and .data[0].credential_kind == "cli_oauth"' "$work/out" >/dev/null ||
    fail "auth status does not show the signed-in workspace"
status -o table
expect_code 0
expect_out "Sandbox Trading Desk"
expect_out "cli_oauth"

echo "PASS"
