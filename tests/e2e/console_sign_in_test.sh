#!/usr/bin/env bash
# The console signs in for real: in a tmux terminal with nobody signed in, Enter on the
# sign-in card runs `auth browser` as a child; its browser (a curl that follows the
# sandbox issuer's redirect, which approves at once) answers the loopback callback, and
# the console goes on to its home screen with the workspace in the header.
# Run inside tests/e2e/with_keyring.sh with the sandbox fixture.
source "$(dirname "${BASH_SOURCE[0]}")/sandbox_lib.sh"

command -v tmux >/dev/null || fail "tmux is not installed"
wait_seconds=30
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" console-sign-in

# The browser: follows the issuer's redirect to the listener, in the background.
cat >"$work/browser" <<EOF
#!/bin/sh
curl -sS -L --noproxy '*' --max-time 20 --cacert "$BREVANTA_E2E_CA" -o /dev/null "\$1" >"$work/browser.log" 2>&1 &
EOF
chmod +x "$work/browser"
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
export BROWSER=$work/browser

start_shell 100 30
type_line "$BREVANTA_E2E_BIN; echo exit=\$?"

wait_for "[ Enter ]  Continue in browser"
keys Enter
wait_for "COMMANDS"
wait_for "Sandbox Trading Desk"
wait_for "?  Keys"
screen | grep -qF "Sign in to Brevanta" && fail "the sign-in card is still there"

keys -l q
wait_for "exit=0"
screen | grep -qF "Finish signing in and approving Brevanta CLI in your browser." || fail "the child did not run on the terminal"
[[ $(secret-tool lookup service io.brevanta.cli.oauth user "$BREVANTA_E2E_ORIGIN/default" | jq -r .workspace) =~ ^[a-f0-9-]{36}$ ]] ||
    fail "no session in the Secret Service"
echo "PASS"
