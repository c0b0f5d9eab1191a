# shellcheck shell=bash
# Shared by the end-to-end tests against the running sandbox (sourced, not run).
# The CTest fixture "sandbox" sets BREVANTA_E2E_BIN (the program linked against the
# sandbox), BREVANTA_E2E_ORIGIN, BREVANTA_E2E_CA and BREVANTA_E2E_STATE.
set -euo pipefail

: "${BREVANTA_E2E_BIN:?run this through ctest, which starts the sandbox}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The program reads only these; a stray key or profile of the user's must not leak in.
unset BREVANTA_API_KEY NO_COLOR
export TERM=dumb

fail() {
    echo "FAIL: $*" >&2
    echo "--- command: ${last_command:-}" >&2
    echo "--- exit code: ${code:-}" >&2
    echo "--- stdout:" >&2
    head -c 4000 "$work/out" >&2 || true
    echo "--- stderr:" >&2
    head -c 4000 "$work/err" >&2 || true
    exit 1
}

# Runs the program with the key: sets $code, and $work/out and $work/err.
run_with() {
    local key=$1
    shift
    last_command="BREVANTA_API_KEY=$key brevanta $*"
    code=0
    BREVANTA_API_KEY=$key "$BREVANTA_E2E_BIN" "$@" >"$work/out" 2>"$work/err" || code=$?
}

expect_code() { [[ $code == "$1" ]] || fail "expected exit code $1"; }
expect_out() { grep -qF -- "$1" "$work/out" || fail "stdout lacks: $1"; }
expect_err() { grep -qF -- "$1" "$work/err" || fail "stderr lacks: $1"; }
expect_err_line() { grep -qxF -- "$1" "$work/err" || fail "stderr lacks the line: $1"; }

# The command line after "Next page — brevanta " in a file, or nothing.
next_page() { sed -n 's/^Next page — brevanta //p' "$1"; }

# One column of TSV output by its header name.
tsv_column() {
    awk -F'\t' -v name="$2" 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == name) c = i; next } c { print $c }' "$1"
}
