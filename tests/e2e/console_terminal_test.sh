#!/usr/bin/env bash
# Runs the brevanta console in a real terminal (a detached tmux session of a fixed size)
# with nothing signed in: the sign-in card, resizing, the shortcuts key, a sign-in child
# that fails, being stopped and continued, and the ways out; after each the shell's
# screen and `stty -a` must be as before. Also the fallback when the console can't run
# (standard input from a pipe, TERM=dumb): no full screen, only the workspace check and
# its error.
# Run it inside tests/e2e/with_keyring.sh, so that the credential store is an empty one.
# Usage: console_terminal_test.sh path/to/brevanta
set -euo pipefail

brevanta=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" console
# Nothing may leave the machine: any request would go to a proxy that refuses it.
export https_proxy=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 no_proxy= NO_PROXY=
unset BREVANTA_API_KEY NO_COLOR

# Runs the program with the words before it (variables, a wrapper) after a marker.
start_console() {
    local name=$1
    shift
    start_marked "$name" "$* $brevanta"
}

start_shell 80 24
stty_snapshot before

# --- the console opens on the sign-in card ---
start_console card
wait_for "Sign in to Brevanta"
screen | grep -qF -- "marker-card" && fail "the console is not on the alternate screen"
wait_for "Connect your workspace to open the console."
wait_for "[ Enter ]  Continue in browser"
wait_for "Workspace sign-in"
wait_for "Enter  Sign in   r  Recheck"
wait_for "q  Quit"
screen | grep -qF "?  Keys" && fail "the keys hint shows without a workspace"
# The card is centred: 66 columns wide, 7 from the left at 80 columns, the text 3 in.
[[ $(column_of "Sign in to Brevanta") == 10 ]] || fail "card not where expected at 80 columns"
rows=$(screen | wc -l)
[[ $rows == 24 ]] || fail "screen has $rows rows"

# "?" has no shortcuts screen without a workspace; the card stays.
keys -l "?"
sleep 0.3
screen | grep -qF "Keyboard shortcuts" && fail "shortcuts opened on the sign-in card"
wait_for "Sign in to Brevanta"

# Resizing lays the screen out again: at 120 columns the card starts 27 in.
card_column=0
card_at() { [[ $(column_of "Sign in to Brevanta") == "$card_column" ]]; }
tm resize-window -t t -x 120 -y 30
card_column=30
wait_until "the card at column 30" card_at
[[ $(screen | wc -l) == 30 ]] || fail "the screen does not fill 30 rows"
tm resize-window -t t -x 19 -y 5
wait_for "brevanta • q to qui"
wait_gone "Sign in to Brevanta"
tm resize-window -t t -x 80 -y 24
card_column=10
wait_until "the card at column 10" card_at

# "r" checks again and ends on the same card.
keys -l r
wait_for "Sign in to Brevanta"
wait_for "[ Enter ]  Continue in browser"

# Enter hands the terminal to "brevanta auth browser"; when the child fails the card
# says so and offers another try.
keys Enter
wait_for "Sign-in did not complete. Press Enter to try again."
wait_for "Sign in to Brevanta"

keys -l q
check_restored 0 card
# The child ran on the shell's screen, and failed where it should: fetching the sign-in
# configuration (every request here goes to a proxy that refuses it).
screen | grep -qF "Browser sign-in is unavailable on the gateway." || fail "the sign-in child did not fail at its configuration"
screen | grep -qF "Finish signing in" && fail "the sign-in child went on to the browser"

# --- other ways out: ctrl+c and esc on the card, and the stop signals ---
for way in C-c Escape; do
    start_console "$way"
    wait_for "Sign in to Brevanta"
    keys "$way"
    check_restored 0 "$way"
done

# --- stopped from outside or by Ctrl+Z: the shell's screen while stopped, fg redraws ---
for how in 'kill -s TSTP "$(cat "$work/pid")"' 'keys C-z'; do
    rm -f "$work/pid"
    start_alone stopped "sh -c 'echo \$\$ > $work/pid; exec \"\$0\"' $brevanta"
    wait_for "Sign in to Brevanta"
    wait_file "$work/pid"
    stop_and_continue "$how" stopped "Sign in to Brevanta"
    wait_for "Enter  Sign in   r  Recheck"
    keys -l q
    wait_for "marker-stopped"
    type_line 'echo exit=$?'
    check_restored 0 stopped
done

for signal in TERM:143 HUP:129; do
    name=${signal%%:*}
    status=${signal##*:}
    rm -f "$work/pid"
    start_console "$name" "sh -c 'echo \$\$ > $work/pid; exec \"\$0\"'"
    wait_for "Sign in to Brevanta"
    wait_file "$work/pid"
    kill -s "$name" "$(cat "$work/pid")"
    check_restored "$status" "$name"
done

# --- no console: standard input from a pipe, or a dumb terminal ---
# Only the workspace check runs (here it fails: nobody is signed in), and nothing
# switches to the full screen.
for way in pipe dumb; do
    if [[ $way == pipe ]]; then
        start_console "$way" "echo |"
    else
        start_console "$way" TERM=dumb
    fi
    wait_for "sign in with brevanta auth browser, or connect an API key"
    check_restored 3 "$way"
    screen | grep -qF "Sign in to Brevanta" && fail "the $way run opened the console"
done

echo "PASS"
