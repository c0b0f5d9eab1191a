#!/usr/bin/env bash
# Ctrl+C while the keyring waits at an unlock prompt: the saved key's keyring is locked,
# a prompter that never answers holds the prompt open, and the interrupt still ends the
# command at once with exit code 130. Runs under with_keyring.sh.
#
#   keyring_interrupt_test.sh BREVANTA SILENT_PROMPTER API_ORIGIN
set -uo pipefail

brevanta=$1
prompter=$2
origin=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/brevanta-interrupt.XXXXXX")
prompter_pid=""
command_pid=""
cleanup() {
  [[ -n "$command_pid" ]] && kill -KILL "$command_pid" 2>/dev/null
  [[ -n "$prompter_pid" ]] && kill "$prompter_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in out err prompts; do [[ -s "$work/$f" ]] && sed "s/^/$f: /" "$work/$f" >&2; done
  exit 1
}

# A key saved for the default profile the way the program saves one, then the keyring
# locked as a screen lock would.
printf '%s' bvk_live_behind_a_prompt |
  secret-tool store --label="io.brevanta.cli $origin/default" xdg:schema io.brevanta.cli.Credential \
    service io.brevanta.cli user "$origin/default" || fail "could not save the key"
collection=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.ReadAlias string:default | tr -d ' ')
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock "array:objpath:$collection" >/dev/null || fail "could not lock the keyring"

"$prompter" "$work/prompts" >"$work/ready" &
prompter_pid=$!
for _ in $(seq 200); do
  grep -q ready "$work/ready" 2>/dev/null && break
  sleep 0.05
done
grep -q ready "$work/ready" || fail "the prompter did not start"

# Job control, so that the command in the background keeps the default SIGINT.
set -m
env -u BREVANTA_API_KEY "$brevanta" auth status -o json >"$work/out" 2>"$work/err" &
command_pid=$!
set +m
for _ in $(seq 400); do
  grep -q BeginPrompting "$work/prompts" 2>/dev/null && break
  sleep 0.05
done
grep -q BeginPrompting "$work/prompts" || fail "the keyring never asked for an unlock"
kill -0 "$command_pid" 2>/dev/null || fail "the command ended before the interrupt"

kill -INT "$command_pid"
# Bounded: a command that outlives the interrupt is killed and fails the test.
for _ in $(seq 200); do
  kill -0 "$command_pid" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$command_pid" 2>/dev/null; then
  fail "the command was still waiting 10 s after the interrupt"
fi
wait "$command_pid"
code=$?
command_pid=""
[[ $code == 130 ]] || fail "exit code $code, expected 130"
grep -q "context canceled" "$work/err" || fail "the message does not say it was interrupted"
[[ ! -s "$work/out" ]] || fail "something was written to standard output"
echo "interrupted at the unlock prompt: exit 130, $(head -n 1 "$work/err")"
