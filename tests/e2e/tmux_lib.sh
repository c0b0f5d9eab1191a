# shellcheck shell=bash
# Shared by the end-to-end tests that drive a program in a real terminal (sourced, not
# run): a tmux server of the test's own, its screen polled and typed into, and the
# terminal modes as the shell leaves them.
# Usage: source tmux_lib.sh NAME, with $work set to a directory of the test's own (it
# goes at exit). $wait_seconds bounds every wait (20 by default).

: "${work:?set work before sourcing tmux_lib.sh}"
wait_seconds=${wait_seconds:-20}

# A server of our own, so that parallel runs and the user's tmux never meet; its socket
# lives in the work directory and goes with it.
export TMUX_TMPDIR=$work
socket="brevanta-$1-$$-$RANDOM"

tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
    tm kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

screen() { tm capture-pane -p -t t; }
fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    screen >&2 || true
    exit 1
}

# Polls the screen until `check` (a function of the screen's text) succeeds.
wait_until() {
    local what=$1 check=$2 deadline=$((SECONDS + wait_seconds))
    until "$check" "$(screen)"; do
        ((SECONDS < deadline)) || fail "timed out waiting for: $what"
        sleep 0.05
    done
}
expected=""
shows() { grep -qF -- "$expected" <<<"$1"; }
lacks() { ! grep -qF -- "$expected" <<<"$1"; }
wait_for() { expected=$1; wait_until "$1" shows; }
wait_gone() { expected=$1; wait_until "'$1' to go" lacks; }
matches() { grep -qE -- "$expected" <<<"$1"; }
# Waits for a line that matches the extended regular expression.
wait_match() { expected=$1; wait_until "/$1/" matches; }

wait_file() {
    local deadline=$((SECONDS + wait_seconds))
    until [[ -s $1 ]]; do
        ((SECONDS < deadline)) || fail "timed out waiting for $1"
        sleep 0.05
    done
}

keys() { tm send-keys -t t "$@"; }
type_line() {
    keys -l "$1"
    keys Enter
}

# Whether the pane shows the alternate screen, and whether its cursor is visible: "1 0"
# for a full-screen program, "0 1" for the shell.
screen_state() { tm display-message -p -t t '#{alternate_on} #{cursor_flag}'; }

# A cleared screen at the prompt, without the status of an earlier command.
clear_screen() {
    type_line "clear"
    wait_gone "exit="
}

# Types a command line after a marker line: the marker is printed on the shell's screen
# just before the program starts (the command line itself reads "marker <name>"), so
# that it shows again only if that screen comes back. The line ends in 'echo exit=$?'.
start_marked() {
    local name=$1
    shift
    clear_screen
    type_line "printf '%s-%s\\n' marker $name; $*; echo exit=\$?"
}

# Starts a command line as a job of its own after a marker line; the caller types
# 'echo exit=$?' once it ended. (When a job of a list is stopped, bash runs the rest of
# the list at once.)
start_alone() {
    local name=$1
    shift
    clear_screen
    type_line "printf '%s-%s\\n' marker $name"
    wait_for "marker-$name"
    type_line "$*"
}

# The end of a command typed as "...; echo exit=$?" (at the end of a line: a key echoed
# by the terminal, such as ^C, may stand before it).
ended() { grep -qE 'exit=[0-9]+$' <<<"$1"; }
# Waits for that end, whose status must be $1.
wait_exit() {
    local status
    wait_until "the command to end" ended
    status=$(screen | sed -n 's/.*exit=\([0-9][0-9]*\)$/\1/p' | tail -n 1)
    [[ $status == "$1" ]] || fail "the command ended with status $status, not $1"
}

# Stops the full-screen program started by `start_alone NAME` with `how` (a command),
# checks that the shell's screen and cursor are back while it is stopped, then brings it
# back with fg and waits until it has drawn `shown` on its own screen again.
stop_and_continue() {
    local how=$1 name=$2 shown=$3
    eval "$how"
    wait_for "Stopped"
    [[ $(screen_state) == "0 1" ]] || fail "stopped by '$how': alternate screen and cursor are '$(screen_state)'"
    type_line "fg"
    wait_gone "Stopped"
    wait_for "$shown"
    screen | grep -qF -- "marker-$name" && fail "not on the alternate screen after fg"
    [[ $(screen_state) == "1 0" ]] || fail "after fg: alternate screen and cursor are '$(screen_state)'"
}

# A plain bash at its prompt in a detached session "t" of the given columns and rows.
start_shell() {
    tm new-session -d -s t -x "$1" -y "$2" "HISTFILE=/dev/null PS1='$ ' exec bash --norc --noprofile"
    wait_for '$'
}

# Takes `stty -a` from inside the terminal, as the shell leaves it for a command. The
# window's size is left out: it is the terminal's, which tests change, not a mode a
# program sets.
stty_snapshot() {
    type_line "stty -a | sed 's/rows [0-9]*; columns [0-9]*; //' > $work/$1.tmp && mv $work/$1.tmp $work/$1"
    wait_file "$work/$1"
}

# The modes must be those of the snapshot "before", taken at the start.
check_modes() {
    stty_snapshot "$1"
    diff -u "$work/before" "$work/$1" >&2 || fail "terminal modes differ after $1"
}

# After the program started by start_marked or start_alone NAME has ended: its status
# is STATUS, the text SHOWN of its own screen (if given) has gone, the shell's screen is
# back with the marker, and the terminal's modes are as before.
# Usage: check_restored STATUS NAME [SHOWN]
check_restored() {
    local status=$1 name=$2 shown=${3:-}
    wait_exit "$status"
    [[ -z $shown ]] || wait_gone "$shown"
    screen | grep -qF -- "marker-$name" || fail "the shell's screen did not come back after $name"
    check_modes "$name"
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

# From the console's home, with "Live odds" selected: opens Pinnacle's football matches.
open_pinnacle_football() {
    wait_for "Enter  Open"
    keys Enter
    wait_for "› Tradewell Exchange"
    keys Down
    wait_for "› Pinnacle"
    keys Enter
    wait_for "› Football"
    keys Enter
    wait_for "Enter  View odds"
}
