#!/usr/bin/env bash
# The brevanta console and welcome screen against the running sandbox, in a real
# terminal (a detached tmux session):
# - with nothing saved, the sign-in card;
# - a key saved by `auth login` typed into the terminal; the console opens with it and
#   "Connect API key" hands the terminal to the hidden prompt of a child: interrupted,
#   given a refused key, then given another workspace's key, which the console verifies;
# - with BREVANTA_API_KEY: the home screen, the shortcuts, resizing, search, a command's
#   table in the result pane, "Get odds" with a pasted reference and the pane's scrolling;
# - --ascii: the plain marks;
# - a slow workspace: the checking card, a running command and its cancellation;
# - the welcome box when the console can't run (standard input from a pipe, TERM=dumb),
#   at the terminal's width.
# After every run the shell's screen and `stty -a` must be as before, and no key may
# ever reach the screen.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose), and the welcome boxes are picked by name.
# shellcheck disable=SC2016,SC2034
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"
: "${DBUS_SESSION_BUS_ADDRESS:?run this inside tests/e2e/with_keyring.sh}"

# The demo workspace ("Sandbox Trading Desk") is this test's own; the local operator's
# is unmetered. Both names show in the console's header, so a switch is visible.
export DEMO_KEY=bvk_sandbox_demo_7c41f2e9a8 OPERATOR_KEY=bvk_test_local_operator REFUSED_KEY=bvk_test_nobody_here
# Its answers come late (three seconds by default): long enough to see work in progress.
export SLOW_KEY=bvk_test_fault_slow
# The program, as the command lines typed into the terminal name it.
export B=$BREVANTA_E2E_BIN
demo_name="Sandbox Trading Desk"
operator_name="Test workspace (local-operator)"

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" console-sandbox
# Only the keys the test gives may decide who is signed in; command lines name them
# through the variables above, so that no key is ever typed where it would show.
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

# The end of a command typed as "...; echo exit=$?", whose status must be $1.
ended() { grep -qE '^exit=[0-9]+$' <<<"$1"; }
wait_exit() {
    local status
    wait_until "the command to end" ended
    status=$(screen | sed -n 's/^exit=\([0-9][0-9]*\)$/\1/p' | tail -n 1)
    [[ $status == "$1" ]] || fail "the command ended with status $status, not $1"
}
# For a screen that is already up: a text that must not be on it.
absent() { ! screen | grep -qF -- "$1" || fail "the screen shows: $1"; }

paste_text() {
    tm set-buffer -b clip -- "$1"
    tm paste-buffer -p -d -b clip -t t
}
resize() { tm resize-window -t t -x "$1" -y "$2"; }
# Resizes while the shell is at its prompt, and waits until the shell has taken the new
# width: a command line typed before that is wrapped by the old one and the program's
# output lands on the wrong rows.
resize_shell() {
    resize "$1" "$2"
    local deadline=$((SECONDS + wait_seconds))
    until type_line "clear; echo width=\$COLUMNS" && sleep 0.1 && screen | grep -qx -- "width=$1"; do
        ((SECONDS < deadline)) || fail "the shell did not take the width $1"
    done
}

# Row n (from 1) of the screen, as capture-pane gives it (trailing blanks dropped),
# must come to match the pattern (a shell pattern: * stands for any text).
row_n=0
row_pattern=""
# shellcheck disable=SC2053  # a pattern on purpose
row_matches() { [[ $(sed -n "${row_n}p" <<<"$1") == $row_pattern ]]; }
wait_row() {
    row_n=$1 row_pattern=$2
    wait_until "row $1 to read: $2" row_matches
}
# Column (from 0) at which the text first starts on the screen, or -1; counted in
# characters, as the screen holds box-drawing ones and no wide ones.
column_of() {
    local LC_ALL=C.UTF-8 line
    while IFS= read -r line; do
        if [[ $line == *"$1"* ]]; then
            line=${line%%"$1"*}
            echo "${#line}"
            return
        fi
    done < <(screen)
    echo -1
}
# Rows first.. of the screen must come to read exactly as the lines of $2.
expect_rows() {
    local first=$1 want=$2$'\n' count got deadline=$((SECONDS + 20))
    count=$(wc -l <<<"$2")
    while got=$(screen | sed -n "${first},$((first + count - 1))p"; echo .) && [[ ${got%.} != "$want" ]]; do
        if ((SECONDS >= deadline)); then
            diff -u <(printf '%s' "$want") <(printf '%s' "${got%.}") >&2
            fail "rows from $first are not as expected"
        fi
        sleep 0.05
    done
}

# The modes as the shell leaves them for a command; the window's size is left out, as
# the welcome screen is shown at several sizes.
stty_snapshot() {
    type_line "stty -a | sed 's/rows [0-9]*; columns [0-9]*; //' > $work/$1.tmp && mv $work/$1.tmp $work/$1"
    wait_file "$work/$1"
}

# The printf line shows on the shell's screen only, so that it shows again only if
# that screen comes back (the command line itself reads "marker <name>").
# Runs the program with $2 before it (variables) and $3 after it (options).
start_console() {
    type_line "clear"
    wait_gone "exit="
    type_line "printf '%s-%s\\n' marker $1; ${2:-} \$B ${3:-}; echo exit=\$?"
}

check_restored() {
    local name=$1
    wait_exit 0
    wait_gone "◆ BREVANTA"
    screen | grep -qF -- "marker-$name" || fail "the shell's screen did not come back after $name"
    stty_snapshot "$name"
    diff -u "$work/before" "$work/$name" >&2 || fail "terminal modes differ after $name"
}

# The whole of the shell's screen and its history (not the console's screen).
history_lacks_keys() {
    local all
    all=$(tm capture-pane -p -t t -S - -E -)
    for key in "$DEMO_KEY" "$OPERATOR_KEY" "$REFUSED_KEY" "$SLOW_KEY"; do
        ! grep -qF -- "$key" <<<"$all" || fail "a key reached the terminal: $key"
    done
}

# A current football fixture of the sandbox, read before the terminal starts.
fixture_ref=$(BREVANTA_API_KEY=$DEMO_KEY "$B" -o tsv fixtures list --sport football --limit 5 2>"$work/fixtures.err" |
    awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "Fixture ref") c = i; next } c && $c != "" { print $c; exit }')
if [[ $fixture_ref != c1_* ]]; then
    echo "FAIL: no fixture reference from the sandbox: '$fixture_ref'" >&2
    cat "$work/fixtures.err" >&2
    exit 1
fi

start_shell 80 24
stty_snapshot before

# --- nothing saved, no key: the sign-in card ---
start_console card
wait_for "Sign in to Brevanta"
wait_for "[ Enter ]  Continue in browser"
wait_for "Workspace sign-in"
absent "Commands"
keys -l q
check_restored card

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
type_line "clear"
wait_gone "exit="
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
check_restored connect
resize 80 24
history_lacks_keys
# The key the console's child saved is the one now in use.
type_line "clear; \$B auth status; echo exit=\$?"
wait_exit 0
wait_for "$demo_name"
history_lacks_keys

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
check_restored home
history_lacks_keys

# --- --ascii: the plain marks ---
start_console ascii 'BREVANTA_API_KEY=$DEMO_KEY' '--ascii'
wait_row 1 " \* BREVANTA   Commands *$demo_name"
wait_row 2 "$(printf -- '-%.0s' {1..80})"
wait_for "  > Live odds"
wait_row 24 " Enter  Open   Arrows  Select   /  Search * q  Quit   \?  Keys"
keys -l /
wait_for "/  |"
# A key right behind Esc would read as alt and that key: wait for the Esc first.
keys Escape
wait_for "/  Find a command"
keys -l q
check_restored ascii

# --- a slow workspace: the checking card, a running command and its cancellation ---
start_console slow 'BREVANTA_API_KEY=$SLOW_KEY'
wait_row 1 " ◆ BREVANTA   Checking workspace"
wait_for "Verifying workspace…"
wait_row 24 "* q  Quit"
absent "Enter  Sign in"
# Nothing but quitting works while checking.
keys -l r
keys Enter
wait_for "› Live odds"
wait_row 1 " ◆ BREVANTA   Commands *"
keys Up Up Up Up Up
wait_for "› Workspace usage"
keys Enter
wait_for "Running Workspace usage…"
wait_row 24 "* Esc  Cancel"
# No shortcuts screen while a command runs; Esc cancels it.
keys -l "?"
keys Escape
wait_for "interrupted"
absent "Keyboard shortcuts"
absent "Credits remaining"
wait_row 24 "*Esc  Back   \?  Keys"
keys Escape
wait_for "› Workspace usage"
keys -l q
check_restored slow
history_lacks_keys

# --- no console: the welcome box, as wide as the terminal allows ---
welcome_72="╭──────────────────────────────────────────────────────────────────────╮
│                                                                      │
│   ◆ Brevanta                                                         │
│  Sports odds and fixtures in your terminal.                          │
│                                                                      │
│  Get started                                                         │
│  brevanta auth status       View your connected workspace            │
│  brevanta auth login        Connect a workspace API key              │
│                                                                      │
│  Workspace                                                           │
│  brevanta fixtures list     Find a fixture reference                 │
│  brevanta odds get --help   See how to request odds                  │
│  brevanta account usage     Check credits and rate limits            │
│                                                                      │
│  brevanta --help   All commands                                      │
│                                                                      │
╰──────────────────────────────────────────────────────────────────────╯"
welcome_61="╭───────────────────────────────────────────────────────────╮
│                                                           │
│   ◆ Brevanta                                              │
│  Sports odds and fixtures in your terminal.               │
│                                                           │
│  Get started                                              │
│  brevanta auth status                                     │
│    View your connected workspace                          │
│  brevanta auth login                                      │
│    Connect a workspace API key                            │
│                                                           │
│  Workspace                                                │
│  brevanta fixtures list                                   │
│    Find a fixture reference                               │
│  brevanta odds get --help                                 │
│    See how to request odds                                │
│  brevanta account usage                                   │
│    Check credits and rate limits                          │
│                                                           │
│  brevanta --help   All commands                           │
│                                                           │
╰───────────────────────────────────────────────────────────╯"
welcome_35=" ◆ Brevanta
Sports odds and fixtures in your
terminal.

Get started
brevanta auth status
  View your connected workspace
brevanta auth login
  Connect a workspace API key

Workspace
brevanta fixtures list
  Find a fixture reference
brevanta odds get --help
  See how to request odds
brevanta account usage
  Check credits and rate limits

brevanta --help   All commands"
welcome_dumb="+----------------------------------------------------------------------+
|                                                                      |
|  * Brevanta                                                          |
|  Sports odds and fixtures in your terminal.                          |
|                                                                      |
|  Get started                                                         |
|  brevanta auth status       View your connected workspace            |
|  brevanta auth login        Connect a workspace API key              |
|                                                                      |
|  Workspace                                                           |
|  brevanta fixtures list     Find a fixture reference                 |
|  brevanta odds get --help   See how to request odds                  |
|  brevanta account usage     Check credits and rate limits            |
|                                                                      |
|  brevanta --help   All commands                                      |
|                                                                      |
+----------------------------------------------------------------------+"
# Without colour the badge has no padding; below 36 columns there is no border.
welcome_dumb35="* Brevanta${welcome_35#" ◆ Brevanta"}"

# The lines the program printed: between the marker and the exit status.
printed() {
    screen | awk -v marker="marker-$1" '$0 == marker { on = 1; next } /^exit=/ { on = 0 } on'
}

# name, window width, what comes before the program and after it, expected box.
while IFS=, read -r name width how flags box; do
    resize_shell "$width" 40
    # COLUMNS is set on purpose: the width comes from the terminal, not from it.
    type_line "printf '%s-%s\\n' marker $name; $how COLUMNS=200 BREVANTA_API_KEY=\$DEMO_KEY \$B $flags; echo exit=\$?"
    wait_exit 0
    diff -u <(printf '%s\n' "${!box}") <(printed "$name") >&2 || fail "welcome box at $width columns ($name)"
    stty_snapshot "$name"
    diff -u "$work/before" "$work/$name" >&2 || fail "terminal modes differ after $name"
done <<'TABLE'
pipe100,100,echo |,,welcome_72
pipe72,72,echo |,,welcome_72
pipe61,61,echo |,,welcome_61
pipe35,35,echo |,,welcome_35
dumb100,100,TERM=dumb,,welcome_dumb
dumb35,35,TERM=dumb,,welcome_dumb35
ascii100,100,echo |,--ascii,welcome_dumb
TABLE

# With colour on, only the badge has a background: #def135 where the terminal shows 24
# bits, else the nearest of the 256 colours or of the 16. tmux writes each attribute as
# a sequence of its own.
resize_shell 100 40
while IFS=, read -r environment background; do
    type_line "clear; echo | $environment BREVANTA_API_KEY=\$DEMO_KEY \$B; echo exit=\$?"
    wait_exit 0
    coloured=$(tm capture-pane -p -e -t t)
    grep -qF -- $'\e['"${background}m ◆ Brevanta " <<<"$coloured" || fail "the badge has not its background ($environment)"
    [[ $(grep -cE $'\e\\[(4[0-7]|48;[0-9;]+|10[0-7])m' <<<"$coloured") == 1 ]] ||
        fail "another background than the badge's ($environment)"
done <<'TABLE'
COLORTERM=truecolor,48;2;222;241;53
COLORTERM=24bit,48;2;222;241;53
COLORTERM= TERM=xterm-256color,48;5;191
COLORTERM= TERM=xterm,103
TABLE
history_lacks_keys

echo "PASS"
