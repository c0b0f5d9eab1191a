#!/usr/bin/env bash
# The welcome box when the console can't run (standard input from a pipe, TERM=dumb), at
# the terminal's width, and its badge's colour at each colour depth.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.

# The welcome boxes are picked by name.
# shellcheck disable=SC2034
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" welcome

start_terminal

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
    start_console "$name" "$how COLUMNS=200 BREVANTA_API_KEY=\$DEMO_KEY" "$flags"
    wait_exit 0
    diff -u <(printf '%s\n' "${!box}") <(printed "$name") >&2 || fail "welcome box at $width columns ($name)"
    check_restored 0 "$name"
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
    clear_screen
    type_line "echo | $environment BREVANTA_API_KEY=\$DEMO_KEY \$B; echo exit=\$?"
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
