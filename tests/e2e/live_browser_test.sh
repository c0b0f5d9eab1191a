#!/usr/bin/env bash
# The console's live browser against the running sandbox, in a real terminal (a detached
# tmux session):
# - "Live odds": a bookmaker, a sport, the matches paged with "n", narrowed with "/", the
#   other bookmakers counted with "a" and left with "esc" for the same row, and one of
#   them opened at the same sport;
# - "Find fixtures": a sport, ending in the fixture listing in the result pane, as long
#   as the workspace's pages and at most 12 rows;
# - ctrl+c while the browser's read still runs, typed and as a signal.
# After every run the shell's screen and the terminal's modes must be as before.
# Run through ctest (the sandbox fixture).

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose).
# shellcheck disable=SC2016
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"

# Pages of 8: the 20 football matches of a bookmaker take three of them.
export PAGED_KEY=bvk_test_small_pages
# Answers come three seconds late: a read still runs when ctrl+c comes.
export SLOW_KEY=bvk_test_fault_slow
export B=$BREVANTA_E2E_BIN

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" live-browser
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

# For a screen that is already up: a text that must not be on it.
absent() { ! screen | grep -qF -- "$1" || fail "the screen shows: $1"; }

# Runs the console with the key named by $2 after a marker line that shows on the
# shell's screen only; the line ends in 'echo exit=$?'.
start_browser() {
    type_line "clear"
    wait_gone "exit="
    type_line "printf '%s-%s\\n' marker $1; BREVANTA_API_KEY=\$$2 \$B; echo exit=\$?"
    wait_for "Enter  Open"
}

# The console NAME ended with STATUS (0 by default), the shell's screen is back and its
# modes are as they were at the start.
exit_shown() { grep -qE '^exit=[0-9]+$' <<<"$1"; }
check_restored() {
    local name=$1 status=${2:-0}
    wait_until "$name to end" exit_shown
    screen | grep -qx -- "exit=$status" || fail "$name ended with $(screen | grep -E '^exit=' | tail -n 1), not $status"
    screen | grep -qF -- "marker-$name" || fail "the shell's screen did not come back after $name"
    [[ $(screen_state) == "0 1" ]] || fail "after $name: alternate screen and cursor are '$(screen_state)'"
    stty_snapshot "$name"
    diff -u "$work/before" "$work/$name" >&2 || fail "terminal modes differ after $name"
}

start_shell 80 24
stty_snapshot before

# --- Live odds: bookmaker, sport, pages, filter, other books and back ---
start_browser walk PAGED_KEY
keys Enter
wait_for "Choose a bookmaker"
wait_for "7 with workspace access · 6 on paid plan"
wait_for "› Tradewell Exchange"
keys Down
wait_for "› Pinnacle"
keys Enter
wait_for "Choose a sport"
wait_for "› Football"
keys Enter
wait_for "Pinnacle / Football"
wait_for "8 matches loaded · n loads the next page (up to 1 credit)"
wait_for "n  Next page"
keys n
wait_for "16 matches loaded · n loads the next page (up to 1 credit)"
wait_for "1–14 of 16"
keys n
wait_for "20 matches loaded · Each read uses up to 1 credit"
wait_for "1–14 of 20"
absent "Next page"

keys /
keys -l "athletic"
wait_for "Filter  athletic"
wait_gone "Riverside FC"
wait_for "› Kingsport Athletic vs Castleford Harbour"
wait_for "Esc  Clear filter"
keys Escape
wait_gone "Filter  athletic"
wait_for "› Riverside FC"
keys Down Down
wait_for "› Kingsport Athletic vs Castleford Harbour"

keys a
wait_for "Bookmaker coverage"
wait_for "UPCOMING MATCHES"
wait_for "› Pinnacle"
wait_for "Northgate Bet"
wait_for "20 matches"
keys Escape
wait_for "Upcoming matches"
wait_for "› Kingsport Athletic vs Castleford Harbour"
wait_for "20 matches loaded · Each read uses up to 1 credit"

keys a
wait_for "Bookmaker coverage"
wait_for "Northgate Bet"
# Enter opens the highlighted row of the filtered list.
keys /
keys -l "northgate"
wait_for "› Northgate Bet"
keys Enter
wait_for "Northgate Bet / Football"
wait_for "8 matches loaded · n loads the next page (up to 1 credit)"
keys q
wait_for "Enter  Open"
wait_for "Commands"
keys q
check_restored walk

# --- Find fixtures: a sport, then its listing in the result pane ---
tm resize-window -t t -x 200 -y 60
start_browser listing PAGED_KEY
keys Down
wait_for "› Find fixtures"
keys Enter
wait_for "Find fixtures"
wait_for "WORKSPACE ACCESS"
wait_for "› Football"
wait_for "6 bookmakers"
keys Enter
wait_for "Fixtures / Football"
wait_for "Current fixtures"
# min(8, 12) rows: the workspace's page size.
wait_for "--limit '8'"
keys Escape
wait_for "Enter  Open"
keys q
# Back to the size of the modes taken at the start.
tm resize-window -t t -x 80 -y 24
check_restored listing

# --- ctrl+c while the directory is still being read: the key, then the signal ---
start_browser interrupted SLOW_KEY
keys Enter
wait_for "Loading the live catalogue and workspace access…"
keys C-c
check_restored interrupted

start_browser signalled SLOW_KEY
keys Enter
wait_for "Loading the live catalogue and workspace access…"
program=$(pgrep -P "$(tm display-message -p -t t '#{pane_pid}')" -x "$(basename "$B" | cut -c1-15)")
[[ -n $program ]] || fail "the program's process was not found"
kill -INT "$program"
check_restored signalled 130

echo "PASS"
