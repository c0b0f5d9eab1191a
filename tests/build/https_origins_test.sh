#!/usr/bin/env bash
# The build settings accept only https origins: a table of values through the check
# itself, then a real configure of the project with each origin set to plain http.
#
#   tests/build/https_origins_test.sh CMAKE_COMMAND SOURCE_DIR SCRATCH_DIR GENERATOR
set -uo pipefail

cmake_command=$1
source_dir=$2
scratch=$3
generator=$4
rm -rf "$scratch"
mkdir -p "$scratch"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

probe=$scratch/probe.cmake
cat >"$probe" <<CMAKE
include("$source_dir/cmake/build_settings.cmake")
brevanta_require_https_origin(BREVANTA_API_ORIGIN "\${VALUE}")
CMAKE

# value | accepted or refused
while IFS='|' read -r value expected; do
  if output=$("$cmake_command" "-DVALUE=$value" -P "$probe" 2>&1); then got=accepted; else got=refused; fi
  if [[ "$got" != "$expected" ]]; then
    fail "\"$value\" was $got, expected $expected: $output"
  elif [[ "$got" == refused && "$output" != *"BREVANTA_API_ORIGIN must be an https origin"*"got \"$value\""* ]]; then
    fail "the refusal of \"$value\" does not say why: $output"
  fi
done <<'CASES'
https://api.brevanta.io|accepted
https://127.0.0.1:18443|accepted
https://[::1]:8443|accepted
http://api.brevanta.io|refused
HTTP://api.brevanta.io|refused
http://127.0.0.1:18443|refused
ws://api.brevanta.io|refused
api.brevanta.io|refused
https://|refused
https://api.brevanta.io/|refused
https://api.brevanta.io/v1|refused
https://user@api.brevanta.io|refused
https://api.brevanta.io?x=1|refused
 https://api.brevanta.io|refused
|refused
CASES

# The project itself refuses each setting before it looks for anything else.
for setting in BREVANTA_API_ORIGIN BREVANTA_ISSUER_ORIGIN BREVANTA_WEB_ORIGIN; do
  build=$scratch/configure-$setting
  if output=$("$cmake_command" -S "$source_dir" -B "$build" -G "$generator" "-D$setting=http://127.0.0.1:18443" 2>&1); then
    fail "configure accepted $setting=http://127.0.0.1:18443"
  elif [[ "$output" != *"$setting must be an https origin"* ]]; then
    fail "configure refused $setting without saying why: $output"
  fi
done

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "https origins: every case passed"
