#!/usr/bin/env bash
# The odds stage's stream against the running sandbox, in a real terminal (a detached
# tmux session):
# - "auto" on a match with one verified stream: the live banner, prices that move
#   between two captures, "c" disconnecting with the short notice;
# - a match without a single verified stream falls back to a snapshot;
# - a stream with a gap in its frame numbers (the key bvk_test_stream_gap) ends with the
#   sentence that asks for "w", and "w" streams again.
# After every run the shell's screen and the terminal's modes must be as before.
# Run through ctest (the sandbox fixture).

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose).
# shellcheck disable=SC2016
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"

export STREAM_KEY=bvk_test_active GAP_KEY=bvk_test_stream_gap
export B=$BREVANTA_E2E_BIN

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" live-stream
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

absent() { ! screen | grep -qF -- "$1" || fail "the screen shows: $1"; }

# The odds window of the screen (rows 8 to 22): selections and prices, without their ages.
prices() { screen | sed -n '8,22p' | sed -E 's/ +[0-9hms]+$//'; }
captured=""
moved() { [[ $(prices) != "$captured" ]]; }

# Opens Pinnacle's football matches and the match on row $1 (from 1) of the list.
open_match() {
    open_pinnacle_football
    for ((i = 1; i < $1; i++)); do keys Down; done
    wait_for "› $2"
    keys Enter
    wait_for "   $2"
}

start_shell 80 24
stty_snapshot before

# --- a verified stream: live, moving, disconnected ---
start_marked stream 'BREVANTA_API_KEY=$STREAM_KEY $B'
open_match 2 "Northbridge United vs Fenwick Rangers"
wait_match "^   Live stream · [0-9]+ quotes$"
wait_for "c  Disconnect"
wait_for "SELECTION"
captured=$(prices)
wait_until "prices to move" moved
keys c
wait_for "   Updates stopped"
wait_match "^   Updates stopped\.$"
absent "Check workspace usage"
absent "SELECTION"

# --- no single verified stream: the snapshot ---
keys Escape
wait_for "Enter  View odds"
keys Up
wait_for "› Riverside FC vs Millbrook Wanderers"
keys Enter
wait_for "   Riverside FC vs Millbrook Wanderers"
wait_match "^   Snapshot · [0-9]+ quotes$"
absent "Live stream"
keys q
wait_for "Enter  Open"
keys q
check_restored 0 stream

# --- a gap in the frame numbers ends the stream; "w" starts it again ---
start_marked gap 'BREVANTA_API_KEY=$GAP_KEY $B'
open_match 2 "Northbridge United vs Fenwick Rangers"
wait_for "WebSocket frame sequence changed. Press w for a fresh snapshot."
wait_for "   Feed unavailable"
keys w
wait_gone "WebSocket frame sequence changed."
wait_match "^   (Connecting to stream…|Live stream · [0-9]+ quotes)$"
wait_for "WebSocket frame sequence changed. Press w for a fresh snapshot."
keys q
wait_for "Enter  Open"
keys q
check_restored 0 gap

echo "PASS"
