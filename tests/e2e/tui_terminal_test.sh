#!/usr/bin/env bash
# Runs tui_demo in a real terminal (a detached tmux session with a fixed size): keys, a
# bracketed paste, resizing, a child process that owns the terminal, quitting, being
# stopped and continued, and the stop signals; after every way out the shell's screen
# and `stty -a` must be as before.
# Usage: tui_terminal_test.sh path/to/tui_demo
set -euo pipefail

demo=$(realpath "$1")
work=$(mktemp -d)
wait_seconds=15
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" tui

start_demo() {
    start_marked "$1" "$demo"
    wait_for "tui demo"
    wait_for "size: 80x24"
    screen | grep -qF -- "marker-$1" && fail "the demo is not on the alternate screen"
    return 0
}

demo_pid() { screen | sed -n 's/.*pid: \([0-9][0-9]*\).*/\1/p' | head -n 1; }

start_shell 80 24
stty_snapshot before

# --- keys, paste, resize, child process, quit ---
start_demo quit
keys -l a
wait_for "key: a [a]"
# tmux key name, then what the demo shows for it.
while read -r key shown; do
    keys "$key"
    wait_for "key: $shown"
done <<'TABLE'
Up up []
Down down []
Left left []
Right right []
Home home []
End end []
PPage pgup []
NPage pgdown []
DC delete []
BSpace backspace []
Tab tab []
BTab shift+tab []
Enter enter []
C-c ctrl+c []
C-a ctrl+a []
M-x alt+x []
Escape esc []
Space space [ ]
TABLE
keys -l "é"
wait_for "key: é [é]"

tm set-buffer -b clip "$(printf 'hello\tworld\nline two')"
tm paste-buffer -p -b clip -t t
# tmux sends the line feed as a carriage return; it stays text inside the paste.
wait_for "paste: [hello^Iworld^Mline two] 20 bytes"
screen | grep -qF "key: é [é]" || fail "the paste leaked into key presses"

# Two ticks or more: a slow machine may be far past two by now.
wait_match "ticks: ([2-9]|[1-9][0-9]+)$"

tm resize-window -t t -x 100 -y 30
wait_for "size: 100x30"
[[ $(screen | sed -n 30p) == "$(printf '=%.0s' {1..100})" ]] || fail "the last row is not drawn after the resize"
tm resize-window -t t -x 80 -y 24
wait_for "size: 80x24"

# The child owns the terminal: the shell's screen shows, the typed line goes to it.
keys x
wait_for "marker-quit"
wait_gone "tui demo"
type_line "hello"
wait_for "child: exit 0"
keys -l b
wait_for "key: b [b]"

# An interrupt typed while the child runs ends the child, not the demo.
keys x
wait_for "marker-quit"
keys C-c
wait_for "child: sh was killed by SIGINT"
keys -l c
wait_for "key: c [c]"

keys -l q
check_restored 0 quit "tui demo"

# --- a stop from outside or by Ctrl+Z gives the shell its screen; fg redraws ---
for how in 'kill -s TSTP "$pid"' 'keys C-z'; do
    start_alone stopped "$demo"
    wait_for "tui demo"
    pid=$(demo_pid)
    [[ -n $pid ]] || fail "no pid on the screen"
    stop_and_continue "$how" stopped "size: 80x24"
    wait_for "tui demo"
    keys -l s
    wait_for "key: s [s]"
    keys -l q
    wait_for "marker-stopped"
    type_line 'echo exit=$?'
    check_restored 0 stopped "tui demo"
done

# --- stop signals restore the terminal and end the demo the conventional way ---
for signal in TERM:143 HUP:129; do
    name=${signal%%:*}
    status=${signal##*:}
    start_demo "$name"
    pid=$(demo_pid)
    [[ -n $pid ]] || fail "no pid on the screen"
    kill -s "$name" "$pid"
    check_restored "$status" "$name" "tui demo"
done

echo "PASS"
