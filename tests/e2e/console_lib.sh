# shellcheck shell=bash
# Shared by the end-to-end scenarios of the brevanta console against the running
# sandbox, each in a real terminal of its own (a detached tmux session) and a private
# keyring (sourced, not run). After every run the shell's screen and `stty -a` must be
# as before, and no key may ever reach the screen.
# Usage: source console_lib.sh NAME, in a script run through ctest (the sandbox fixture)
# inside tests/e2e/with_keyring.sh.

# Command lines typed into the terminal name keys through the shell's variables (single
# quotes on purpose).
# shellcheck disable=SC2016,SC2034
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"
: "${DBUS_SESSION_BUS_ADDRESS:?run this inside tests/e2e/with_keyring.sh}"

# The demo workspace ("Sandbox Trading Desk") belongs to these scenarios; the local
# operator's is unmetered. Both names show in the console's header, so a switch is visible.
export DEMO_KEY=bvk_sandbox_demo_7c41f2e9a8 OPERATOR_KEY=bvk_test_local_operator REFUSED_KEY=bvk_test_nobody_here
# Its answers come late (three seconds by default): long enough to see work in progress.
export SLOW_KEY=bvk_test_fault_slow
# The program, as the command lines typed into the terminal name it.
export B=$BREVANTA_E2E_BIN
demo_name="Sandbox Trading Desk"
operator_name="Test workspace (local-operator)"

work=$(mktemp -d)
source "$(dirname "${BASH_SOURCE[0]}")/tmux_lib.sh" "console-$1"
# Only the keys the test gives may decide who is signed in; command lines name them
# through the variables above, so that no key is ever typed where it would show.
unset BREVANTA_API_KEY NO_COLOR COLORTERM COLUMNS TMUX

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

# A plain shell of 80 columns and 24 rows, and the modes every run must leave as they are.
start_terminal() {
    start_shell 80 24
    stty_snapshot before
}

# Runs the program after a marker line, with $2 before it (variables) and $3 after it
# (options).
start_console() { start_marked "$1" "${2:-} \$B ${3:-}"; }


# The whole of the shell's screen and its history (not the console's screen).
history_lacks_keys() {
    local all
    all=$(tm capture-pane -p -t t -S - -E -)
    for key in "$DEMO_KEY" "$OPERATOR_KEY" "$REFUSED_KEY" "$SLOW_KEY"; do
        ! grep -qF -- "$key" <<<"$all" || fail "a key reached the terminal: $key"
    done
}
