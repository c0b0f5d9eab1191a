#!/usr/bin/env bash
# The live browser's comparison of one match at two bookmakers, against the running
# sandbox, in a real terminal (a detached tmux session) of 90 columns, where the two
# bookmakers show as tabs:
# - a Pinnacle football match compared with Northgate Bet's fixture of it, whose shared
#   link is the same (id, authority epoch and revision): verified, the tabs switched, and
#   "r" reading both sides again;
# - the same match at Harbor Odds, whose link is a revision ahead: refused with its
#   sentence, the pasted reference kept.
# After the run the shell's screen and the terminal's modes must be as before.
# Run through ctest (the sandbox fixture).

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose).
# shellcheck disable=SC2016
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"

# The demo workspace is this test's alone while it runs (ctest's resource lock), so
# that its usage counts only this test's reads.
export KEY=bvk_sandbox_demo_7c41f2e9a8
export B=$BREVANTA_E2E_BIN

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" live-compare
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

paste_text() {
    tm set-buffer -b clip -- "$1"
    tm paste-buffer -p -d -b clip -t t
}

# The workspace's used credits, as the program reads them.
credits_used() { BREVANTA_API_KEY=$KEY "$B" account usage -o json | jq -r '.data[0].quota.used'; }
# Waits until the used credits reach $1.
used_at_least() {
    local deadline=$((SECONDS + wait_seconds))
    until (($(credits_used) >= $1)); do
        ((SECONDS < deadline)) || fail "the credits used stayed below $1"
        sleep 0.2
    done
}

# --- The pair to compare, found through the program's own listings ---
for book in pinnacle 7 21; do
    BREVANTA_API_KEY=$KEY "$B" fixtures list --sport football --bookmaker "$book" --limit 50 -o json >"$work/$book.json"
done
# A scheduled Pinnacle match whose name is unique in its list, with the same verified
# link at Northgate and the link of another revision at Harbor Odds. Prints the name,
# Pinnacle's, Northgate's and Harbor's references.
pair=$(jq -r --slurpfile north "$work/7.json" --slurpfile harbor "$work/21.json" '
    def verified: (.shared_fixture.id // "") != "" and (.shared_fixture.authority_epoch // "") != ""
                  and (.shared_fixture.revision // 0) > 0;
    def name: (.participants | map(select(.role == "home"))[0].name) + " vs "
              + (.participants | map(select(.role == "away"))[0].name);
    [.data[] | name] as $names
    | [.data[] | select(.status == "scheduled" and verified) | . as $p | name as $n
       | select([$names[] | select(. == $n)] | length == 1)
       | ($north[0].data[] | select(verified and .shared_fixture == $p.shared_fixture)) as $same
       | ($harbor[0].data[] | select(verified and .shared_fixture.id == $p.shared_fixture.id
                                     and .shared_fixture.authority_epoch == $p.shared_fixture.authority_epoch
                                     and .shared_fixture.revision != $p.shared_fixture.revision)) as $ahead
       | [$n, $p.fixture_ref, $same.fixture_ref, $ahead.fixture_ref]]
    | first // empty | @tsv' "$work/pinnacle.json")
[[ -n $pair ]] || fail "the sandbox has no Pinnacle match shared with Northgate and a revision ahead at Harbor Odds"
IFS=$'\t' read -r match watched same ahead <<<"$pair"
echo "comparing $match ($watched) with $same and $ahead"

start_shell 90 30
stty_snapshot before
type_line "clear"
wait_gone "exit="
type_line "printf '%s-%s\\n' marker compare; BREVANTA_API_KEY=\$KEY \$B; echo exit=\$?"
wait_for "Enter  Open"

# --- Live odds: Pinnacle, football, the match, its odds, then the comparison ---
keys Enter
wait_for "Choose a bookmaker"
keys /
keys -l "pinnacle"
wait_for "› Pinnacle"
keys Enter
wait_for "Choose a sport"
keys /
keys -l "football"
wait_for "› Football"
keys Enter
wait_for "Pinnacle / Football"
wait_for "matches loaded"
keys /
keys -l "$match"
wait_for "› $match"
keys Enter
wait_match "Live stream|Snapshot"
keys m
wait_for "Compare bookmakers"
wait_for "Reference"
wait_for "Comparing uses up to 4 credits."
wait_for "Enter  Compare"

# The watched fixture's own reference is refused before anything is read.
paste_text "$watched"
wait_for "Reference  $watched"
keys Enter
wait_for "Paste a different bookmaker's full fixture reference."
keys BSpace
wait_for "Reference  ${watched%?}▏"

# --- Verified: Pinnacle against Northgate Bet, as tabs at 90 columns ---
for _ in $(seq ${#watched}); do keys BSpace; done
wait_for "Reference  ▏"
before=$(credits_used)
paste_text "$same"
keys Enter
wait_for "Verified fixture match"
wait_for "› Pinnacle"
wait_for "Northgate Bet"
wait_for "Tab  Switch book"
screen | grep -qF "│" && fail "panes side by side at 90 columns"
keys Tab
wait_for "› Northgate Bet"
wait_match "[0-9]+ quotes?"
keys Tab
wait_for "› Pinnacle"
keys Tab
wait_for "› Northgate Bet"
# Two lookups (a credit each) and two odds pages (two each).
used_at_least $((before + 6))

# "r" reads both sides again; the tab stays where it was.
keys r
used_at_least $((before + 12))
wait_for "Verified fixture match"
wait_for "› Northgate Bet"
wait_for "r  Refresh · 4 credits max"

# --- Refused: the same match at Harbor Odds, whose link is a revision ahead ---
keys Escape
wait_match "Live stream|Snapshot|Updates stopped"
keys m
wait_for "Reference  ▏"
paste_text "$ahead"
keys Enter
wait_for "The reviewed fixture links differ. Choose the same fixture at another bookmaker."
wait_for "Reference  $ahead"
screen | grep -qF "Verified fixture match" && fail "a refused comparison shows a result"

keys Escape
keys Escape
wait_for "Upcoming matches"
keys q
wait_for "Enter  Open"
keys q
wait_until "the console to end" ended
screen | grep -qx -- "exit=0" || fail "the console ended with $(screen | grep -E '^exit=' | tail -n 1)"
screen | grep -qF -- "marker-compare" || fail "the shell's screen did not come back"
check_modes after

echo "PASS"
