#!/usr/bin/env bash
# The console against the sandbox with --ascii: the plain marks.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.
# The key reaches the program through the shell's variable (single quotes on purpose).
# shellcheck disable=SC2016
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" ascii

start_terminal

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
check_restored 0 ascii "◆ BREVANTA"
history_lacks_keys

echo "PASS"
