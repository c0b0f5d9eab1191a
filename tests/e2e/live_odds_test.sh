#!/usr/bin/env bash
# The odds stage of the console's live browser against the running sandbox, in a real
# terminal (a detached tmux session), on REST reads:
# - a match without a single verified stream opens as a snapshot with its quote count;
# - "r" asks first ("esc" cancels), then "enter" starts the timed refresh and "c" stops it
#   with the notice about interrupted requests;
# - a featured match's first page of odds, scrolled with pgdown (the position line moves);
# - "a" into the coverage check of the other bookmakers and "esc" back to the odds;
# - an exchange match as a snapshot: each contract a table of YES and NO bid and asked
#   at each depth in dollars a contract, and two lines a row in a narrow terminal.
# After the run the shell's screen and the terminal's modes must be as before.
# Run through ctest (the sandbox fixture).

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose).
# shellcheck disable=SC2016
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"

export ODDS_KEY=bvk_test_active
export B=$BREVANTA_E2E_BIN

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" live-odds
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

# For a screen that is already up: a text that must not be on it.
absent() { ! screen | grep -qF -- "$1" || fail "the screen shows: $1"; }

start_shell 80 24
stty_snapshot before
start_marked odds 'BREVANTA_API_KEY=$ODDS_KEY $B'
open_pinnacle_football

# --- the earliest match is announced on two namespaces: no single stream, a snapshot ---
wait_for "› Riverside FC vs Millbrook Wanderers"
keys Enter
wait_for "   Riverside FC vs Millbrook Wanderers"
wait_match "^   Snapshot · [0-9]+ quotes$"
wait_for "SELECTION"
wait_for "m  Compare"
wait_for "s  Snapshot · 1 credit max"

# --- the timed refresh: asked first, then started, then stopped ---
keys r
wait_for "Start timed refresh?"
wait_for "Up to 6 credits for 6 reads, 15s apart."
wait_for "Enter  Confirm"
wait_for "Esc  Cancel"
absent "SELECTION"
keys Escape
wait_gone "Start timed refresh?"
wait_match "^   Snapshot · [0-9]+ quotes$"
keys r
wait_for "Start timed refresh?"
keys Enter
wait_match "^   Timed refresh · 5 reads left · [0-9]+ quotes$"
wait_for "c  Stop updates"
keys c
wait_for "   Updates stopped"
wait_for "Updates stopped. Check workspace usage for any interrupted request."
absent "SELECTION"

# --- a featured match: more than a page of odds, scrolled ---
keys Escape
wait_for "Enter  View odds"
keys Down Down
wait_for "› Kingsport Athletic vs Castleford Harbour"
keys Enter
wait_for "   Kingsport Athletic vs Castleford Harbour"
keys c
wait_for "   Updates stopped"
keys s
wait_match "^   Snapshot · [0-9]+ quotes on the first page$"
wait_match "^   Rows 1–14 of [0-9]+$"
keys NPage
wait_match "^   Rows 11–24 of [0-9]+$"
keys Down
wait_match "^   Rows 12–25 of [0-9]+$"
keys PPage PPage
wait_match "^   Rows 1–14 of [0-9]+$"

# --- the other bookmakers of the sport, and back to the same odds ---
keys a
wait_for "Bookmaker coverage"
wait_for "UPCOMING MATCHES"
wait_for "Tradewell Exchange"
absent "› Pinnacle"
keys Escape
wait_for "   Kingsport Athletic vs Castleford Harbour"
wait_match "^   Snapshot · [0-9]+ quotes on the first page$"

# --- an exchange match: a table of bids and asks in dollars a contract per contract ---
keys Escape
wait_for "Enter  View odds"
keys Escape
wait_for "Choose a sport"
keys Escape
wait_for "Choose a bookmaker"
keys Up
wait_for "› Tradewell Exchange"
keys Enter
wait_for "› Football"
keys Enter
wait_for "Tradewell Exchange / Football"
wait_for "Enter  View odds"
keys Down
wait_for "› Northbridge United vs Fenwick Rangers"
keys Enter
wait_for "   Northbridge United vs Fenwick Rangers"
keys c
wait_for "   Updates stopped"
keys s
wait_match "^   Snapshot · [0-9]+ quotes$"
wait_match "^   Northbridge United to win · full time · USD/contract$"
wait_match "^   CONTRACT +BID +ASK$"
cell="0\.[0-9]{2}( · [0-9hms]+)?"
wait_match "^   YES +$cell +$cell$"
wait_match "^   YES #2 +$cell +$cell$"
wait_match "^   NO +$cell +$cell$"
absent "SELECTION"
absent " · bid:"
# Too narrow for the table (34 columns of odds lines): two lines for each row.
tm resize-window -t t -x 40 -y 24
wait_match "^   YES bid  $cell$"
wait_match "^   YES ask  $cell$"
wait_match "^   YES #2 bid  $cell$"
wait_gone "CONTRACT"
tm resize-window -t t -x 80 -y 24
wait_match "^   CONTRACT +BID +ASK$"

keys q
wait_for "Enter  Open"
keys q
check_restored 0 odds

echo "PASS"
