#!/usr/bin/env bash
# The build takes only the simdjson release whose internal first stage the JSON reader
# was written against: configuring against another one fails, and so does compiling the
# reader against another one's header, each saying why.
# Usage: simdjson_version_test.sh source-dir work-dir cmake c++-compiler
set -euo pipefail

source_dir=$1
work=$2
cmake=$3
compiler=$4
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A simdjson package configuration that announces `version` and nothing else.
fake_simdjson() {
    local dir=$work/simdjson-$1
    mkdir -p "$dir"
    : >"$dir/simdjson-config.cmake"
    cat >"$dir/simdjson-config-version.cmake" <<VERSION
set(PACKAGE_VERSION "$1")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION STREQUAL PACKAGE_VERSION)
  set(PACKAGE_VERSION_EXACT TRUE)
endif()
VERSION
    echo "$dir"
}

configure_with() {
    "$cmake" -S "$source_dir/tests/configure/simdjson_project" -B "$work/build-$1" -G Ninja \
        -DBREVANTA_SOURCE_DIR="$source_dir" -Dsimdjson_DIR="$(fake_simdjson "$1")" >"$work/configure-$1.log" 2>&1
}

configure_with 3.0.1 || { cat "$work/configure-3.0.1.log" >&2; fail "3.0.1 was refused"; }
for other in 3.0.0 3.1.0; do
    ! configure_with "$other" || fail "$other was accepted"
    log=$(tr -s ' \n' ' ' <"$work/configure-$other.log")
    [[ $log == *"simdjson $other was found"* && $log == *"needs exactly simdjson 3.0.1"* &&
        $log == *"internal first-stage interface, which changes between releases"* ]] ||
        { cat "$work/configure-$other.log" >&2; fail "$other was refused without saying why"; }
done

# The reader compiled against a header that names another version, the one installed
# underneath it.
mkdir -p "$work/other-header"
cat >"$work/other-header/simdjson.h" <<'HEADER'
#include_next <simdjson.h>
#undef SIMDJSON_VERSION
#define SIMDJSON_VERSION 3.1.0
HEADER
compile_with() {
    "$compiler" -std=c++23 -fsyntax-only "$@" -I"$source_dir/src" "$source_dir/src/support/json_structural.cpp"
}
compile_with >"$work/compile-installed.log" 2>&1 ||
    { cat "$work/compile-installed.log" >&2; fail "the reader doesn't compile against the installed simdjson"; }
! compile_with -I"$work/other-header" >"$work/compile-other.log" 2>&1 || fail "the reader compiled against simdjson 3.1.0"
grep -q "needs exactly simdjson 3.0.1" "$work/compile-other.log" ||
    { cat "$work/compile-other.log" >&2; fail "the compiler refused 3.1.0 without saying why"; }
echo "ok"
