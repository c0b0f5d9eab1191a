#!/usr/bin/env bash
# The console against a slow workspace of the sandbox: the checking card, a running
# command and its cancellation.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.
# The key reaches the program through the shell's variable (single quotes on purpose).
# shellcheck disable=SC2016
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" slow

start_terminal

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
check_restored 0 slow "◆ BREVANTA"

# Ctrl+C while a command still waits for its answer ends the console at once, and the
# cancelled command lets go of everything it held (the sanitizer build reports any leak
# in the exit status).
start_console slow-quit 'BREVANTA_API_KEY=$SLOW_KEY'
wait_for "› Live odds"
keys Up Up Up Up Up
wait_for "› Workspace usage"
keys Enter
wait_for "Running Workspace usage…"
keys C-c
check_restored 0 slow-quit "◆ BREVANTA"
history_lacks_keys

echo "PASS"
