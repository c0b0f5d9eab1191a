#!/usr/bin/env bash
# Runs a command against a private gnome-keyring on a private D-Bus session bus. The
# keyring is created unlocked with an empty password; HOME and the XDG directories
# point into a temporary directory, so the user's own keyring is never touched.
#
#   tests/e2e/with_keyring.sh build/dev/tests/secret_service_tests
set -euo pipefail

if [[ "${1:-}" == "--inside-session" ]]; then
  shift
  # The daemon reads the unlock password from standard input and returns once it
  # serves the bus; whatever it prints are variables for its clients.
  printed=$(printf '\n' | gnome-keyring-daemon --unlock --components=secrets --daemonize)
  while IFS= read -r line; do
    if [[ "$line" =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; then
      export "${line?}"
    fi
  done <<<"$printed"
  # The daemon takes the bus name a moment after it returns: wait for it, both so that
  # the command finds the service and so that the daemon can be ended afterwards.
  keyring_pid=""
  for _ in $(seq 100); do
    keyring_pid=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $NF}') || true
    [[ "$keyring_pid" =~ ^[0-9]+$ ]] && break
    sleep 0.05
  done
  status=0
  "$@" || status=$?
  if [[ "$keyring_pid" =~ ^[0-9]+$ ]]; then
    kill "$keyring_pid" 2>/dev/null || true
  fi
  exit "$status"
fi

if (($# == 0)); then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi

self=$(readlink -f "${BASH_SOURCE[0]}")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brevanta-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

status=0
env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL \
  HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" \
  XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" \
  dbus-run-session -- "$self" --inside-session "$@" || status=$?
exit "$status"
