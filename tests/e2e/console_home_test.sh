#!/usr/bin/env bash
# The console against the sandbox with BREVANTA_API_KEY: the home screen, the shortcuts,
# resizing, search, a command's table in the result pane, "Get odds" with a pasted
# reference and the pane's scrolling, and a refused reference.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.
# The key reaches the program through the shell's variable (single quotes on purpose).
# shellcheck disable=SC2016
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" home

# A current football fixture of the sandbox, read before the terminal starts.
fixture_ref=$(BREVANTA_API_KEY=$DEMO_KEY "$B" -o tsv fixtures list --sport football --limit 5 2>"$work/fixtures.err" |
    awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "Fixture ref") c = i; next } c && $c != "" { print $c; exit }')
if [[ $fixture_ref != c1_* ]]; then
    echo "FAIL: no fixture reference from the sandbox: '$fixture_ref'" >&2
    cat "$work/fixtures.err" >&2
    exit 1
fi

start_terminal

# --- with BREVANTA_API_KEY: the home screen ---
start_console home 'BREVANTA_API_KEY=$DEMO_KEY'
wait_for "› Live odds"
screen | grep -qF -- "marker-home" && fail "the console is not on the alternate screen"
[[ $(screen | wc -l) == 24 ]] || fail "the console does not fill 24 rows"
wait_row 1 " ◆ BREVANTA   Commands *$demo_name"
expect_rows 3 "
   COMMANDS
   /  Find a command

  › Live odds
    Find fixtures
    Get odds
    Sports catalogue
    Bookmaker catalogue
    Workspace usage
    Workspace coverage
    Entitlements
    Connect API key
    Command reference"
wait_row 24 " Enter  Open   ↑↓  Select   /  Search * q  Quit   \?  Keys"
# Below 82 columns the rail stands alone and carries the selected entry's cost.
keys Down Down
wait_for "› Get odds"
wait_row 17 "    Up to 1 credit"
absent '$ brevanta'

keys -l "?"
wait_for "Keyboard shortcuts"
expect_rows 4 "   Keyboard shortcuts
   Enter          Open
   ↑↓             Select
   /              Search
   q              Quit"
wait_row 24 " Esc  Close"
keys -l "?"
wait_gone "Keyboard shortcuts"
wait_for "› Get odds"

# Wider: the detail pane, with the cost above the shell form of the command.
resize 120 30
wait_for '$ brevanta odds get --fixture <ref>'
[[ $(screen | wc -l) == 30 ]] || fail "the console does not fill 30 rows"
[[ $(column_of "│") == 35 ]] || fail "the rail is not 35 columns wide at 120"
[[ $(column_of "Up to 1 credit") == 39 ]] || fail "the cost is not in the detail pane at 120"
[[ $(column_of "Look up current prices") == 39 ]] || fail "no summary in the detail pane"
keys Down Down Down
wait_for '$ brevanta account usage'
absent "Up to 1 credit"
# The detail pane comes at 82 columns, not before.
resize 81 24
wait_gone '$ brevanta'
absent "│"
resize 82 24
wait_for '$ brevanta account usage'
[[ $(column_of "│") == 27 ]] || fail "the rail is not a third of 82 columns"
# The workspace name shows above 55 columns, cut to a third of the width.
resize 56 24
wait_gone '$ brevanta'
wait_for "Sandbox Trading D…"
resize 55 24
wait_gone "Sandbox Trading"
resize 80 24
wait_for "$demo_name"
wait_for "› Workspace usage"

# Search narrows the rail; "?" is typed into it; Esc clears it.
keys -l /
wait_for "Esc  Clear"
keys -l usage
wait_for "/  usage▏"
expect_rows 7 "  › Workspace usage
"
absent "Live odds"
keys -l "?"
wait_for "No matching commands"
absent "Keyboard shortcuts"
keys BSpace
wait_for "› Workspace usage"

# --- a command's table in the result pane; Esc returns home with the search kept ---
keys Enter
wait_for "Credits remaining"
wait_for "Requests per minute"
wait_row 1 " ◆ BREVANTA   Workspace usage *$demo_name"
wait_for "Esc  Back"
absent "Lines "
keys Escape
wait_for "/  usage▏"
wait_for "› Workspace usage"
keys Escape
wait_for "/  Find a command"
wait_for "› Live odds"
wait_for "    Command reference"

# --- "Get odds": the form, a pasted reference, the odds and their scrolling ---
keys Down Down
wait_for "› Get odds"
keys Enter
wait_for "Fixture reference"
wait_row 1 " ◆ BREVANTA   Get odds *"
wait_for "Reference  ▏"
# Enter on an empty form does nothing: the paste after it still lands in the form.
keys Enter
# The white space of a paste is dropped (tmux sends the line feed as a carriage return).
paste_text "$(printf '  %s\n' "$fixture_ref")"
wait_for "Reference  $fixture_ref▏"
keys Enter
wait_for "Current odds"
wait_for "Lines 1–18 of "
total=$(screen | sed -n 's/^   Lines 1–18 of \([0-9][0-9]*\)$/\1/p')
if ! [[ $total =~ ^[0-9]+$ ]] || ((total <= 36)); then
    fail "the odds are not longer than two pages: '$total'"
fi
# Each key and the position line it must give.
while read -r key position; do
    keys "$key"
    wait_for "Lines $position of $total"
done <<TABLE
Down 2–19
NPage 20–37
Up 19–36
PPage 1–18
PPage 1–18
TABLE
# Paging stops at the last page.
for ((i = 0; i < total / 18 + 1; i++)); do keys NPage; done
wait_for "Lines $((total - 17))–$total of $total"
# The shortcuts screen opens only after the key before it was handled.
keys Down
keys -l "?"
wait_for "Keyboard shortcuts"
wait_for "PgUp/PgDn      Page"
wait_for "Esc            Back"
keys Escape
wait_for "Lines $((total - 17))–$total of $total"
# A refused reference fails the command, not the console; the typed space is dropped.
keys Escape
wait_for "› Get odds"
keys Enter
wait_for "Reference  ▏"
keys -l "not-a"
keys Space
keys -l "ref"
wait_for "Reference  not-aref▏"
keys Enter
wait_for "invalid_parameters"
wait_for "not a fixture reference"
wait_row 1 " ◆ BREVANTA   Get odds *"
# "q" on the result pane quits.
keys -l q
check_restored 0 home "◆ BREVANTA"
history_lacks_keys

echo "PASS"
