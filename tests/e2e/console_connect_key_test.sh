#!/usr/bin/env bash
# The console against the sandbox with a key saved by `auth login` typed into the
# terminal: it opens with that key, and "Connect API key" hands the terminal to the
# hidden prompt of a child: interrupted, given a refused key, then given another
# workspace's key, which the console verifies and which is then the one in use.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" connect

start_terminal

# --- a key saved by `auth login` typed into the terminal ---
pane_tty=$(tm display-message -p -t t '#{pane_tty}')
# The prompt comes before echo goes off, so a key typed too early would show; and an
# earlier prompt may still be on the shell's screen. The hidden prompt is the one state
# of the terminal without echo but with line editing (the console's has neither).
hidden_prompt() {
    local modes
    modes=" $(stty -F "$pane_tty" -a | tr '\n' ' ') "
    [[ $modes == *" -echo "* && $modes == *" icanon "* ]]
}
wait_hidden_prompt() {
    local deadline=$((SECONDS + 20))
    wait_for "API key (hidden):"
    until hidden_prompt; do
        ((SECONDS < deadline)) || fail "no hidden prompt: echo never went off with line editing on"
        sleep 0.05
    done
}
clear_screen
type_line "\$B auth login; echo exit=\$?"
wait_hidden_prompt
keys -l "$OPERATOR_KEY"
keys Enter
wait_exit 0
wait_for "Workspace key saved"
wait_for "$operator_name"
history_lacks_keys

# --- the console starts with the saved key and replaces it with "Connect API key" ---
start_console connect
# At 80 columns the name is cut to a third of the width.
wait_row 1 " ◆ BREVANTA   Commands *Test workspace (local-ope…"
# "up" on the first entry wraps to the last; one more reaches "Connect API key".
keys Up
wait_for "› Command reference"
keys Up
wait_for "› Connect API key"
# A prompt interrupted with ctrl+c, and a key the service refuses: the child fails, the
# console stays locked and says so, and "r" finds the saved key still in place.
for way in interrupt refused; do
    keys Enter
    wait_hidden_prompt
    if [[ $way == interrupt ]]; then
        keys C-c
    else
        keys -l "$REFUSED_KEY"
        keys Enter
    fi
    wait_for "Sign-in did not complete. Press Enter to try again."
    wait_for "Sign in to Brevanta"
    wait_row 1 " ◆ BREVANTA   Workspace sign-in"
    keys -l r
    wait_row 1 " ◆ BREVANTA   Commands *Test workspace (local-ope…"
    wait_for "› Live odds"
    keys Up Up
    wait_for "› Connect API key"
done
keys Enter
# The console hands the terminal over: its screen goes, the shell's is back, and the
# child's prompt shows in the same terminal.
wait_hidden_prompt
wait_gone "◆ BREVANTA"
screen | grep -qF -- "marker-connect" || fail "the child's prompt is not on the shell's screen"
# A window resized while the child owns the terminal: the console comes back at the
# new size.
resize 100 30
keys -l "$DEMO_KEY"
absent "$DEMO_KEY"
keys Enter
# Back, verified under the new key (the child's own output on the shell's screen names
# the workspace too: only the console's header counts).
wait_row 1 " ◆ BREVANTA   Commands *$demo_name"
wait_for "› Live odds"
wait_for "Enter to browse current fixtures and odds"
wait_row 30 " Enter  Open   *\?  Keys"
absent "Sign in to Brevanta"
# Pastes are still bracketed: the line break inside stays text, it doesn't open the entry.
keys -l /
paste_text "$(printf 'usage\n')"
wait_for "/  usage▏"
wait_for "› Workspace usage"
wait_row 1 " ◆ BREVANTA   Commands *$demo_name"
keys Escape
wait_for "/  Find a command"
keys -l q
check_restored 0 connect "◆ BREVANTA"
resize 80 24
history_lacks_keys
# The key the console's child saved is the one now in use.
clear_screen
type_line "\$B auth status; echo exit=\$?"
wait_exit 0
wait_for "$demo_name"
history_lacks_keys

echo "PASS"
