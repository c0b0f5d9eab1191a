#!/usr/bin/env bash
# A test build on a system without tmux or python3 stops at configure time, naming what
# is missing, instead of leaving out the tests that need them.
# Usage: test_tools_test.sh source-dir work-dir cmake
set -euo pipefail

source_dir=$1
work=$2
cmake=$3
rm -rf "$work"
mkdir -p "$work"
ninja=$(command -v ninja)
# The programs themselves, not wrappers that need the usual search path.
declare -A program=([tmux]=$(command -v tmux) [python3]=$(python3 -c 'import sys; print(sys.executable)'))

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Configures with only the named programs on the search path.
configure_with() {
    local name=${*:-none}
    name=${name// /-}
    local bin=$work/bin-$name
    mkdir -p "$bin"
    for tool in "$@"; do ln -s "${program[$tool]}" "$bin/$tool"; done
    PATH=$bin "$cmake" -S "$source_dir/tests/configure/test_tools_project" -B "$work/build-$name" -G Ninja \
        -DCMAKE_MAKE_PROGRAM="$ninja" -DBREVANTA_SOURCE_DIR="$source_dir" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF >"$work/configure-$name.log" 2>&1
}

configure_with tmux python3 || { cat "$work/configure-tmux-python3.log" >&2; fail "refused with both programs there"; }

check_refused() {
    local missing=$1
    shift
    local name=${*:-none}
    name=${name// /-}
    ! configure_with "$@" || fail "configured without $missing"
    local log
    log=$(tr -s ' \n' ' ' <"$work/configure-$name.log")
    [[ $log == *"The tests need $missing, which this system lacks. Install what they need with scripts/bootstrap"* ]] ||
        { cat "$work/configure-$name.log" >&2; fail "refused without naming $missing"; }
}
check_refused tmux python3
check_refused python3 tmux
check_refused "tmux and python3"
echo "ok"
