#!/usr/bin/env bash
# The console against the sandbox with nothing saved and no key: the sign-in card.
# Run through ctest (the sandbox fixture), inside tests/e2e/with_keyring.sh.
source "$(dirname "${BASH_SOURCE[0]}")/console_lib.sh" card

start_terminal

start_console card
wait_for "Sign in to Brevanta"
wait_for "[ Enter ]  Continue in browser"
wait_for "Workspace sign-in"
absent "Commands"
keys -l q
check_restored 0 card "◆ BREVANTA"

history_lacks_keys
echo "PASS"
