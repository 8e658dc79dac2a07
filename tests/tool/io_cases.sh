#!/usr/bin/env bash
# tarrow's input and output beyond regular files and a working terminal: a
# stream read from a pipe (its size is not known before it is read) decodes as
# the file does, and a report that cannot be written (a full device, a closed
# descriptor) is said on standard error and fails the run with exit code 3,
# while runs that already fail keep their own code.
#
# Usage: io_cases.sh PROGRAM SAMPLE
set -euo pipefail

program=$(realpath "$1")
sample=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

check() {
  local name=$1 expected_status=$2 status=$3 expected_err=$4
  if [[ $status -ne $expected_status ]] || ! grep -qx -- "$expected_err" err; then
    echo "FAIL $name: exit $status (expected $expected_status), stderr:"
    sed 's/^/    | /' err
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# A pipe: the same lines as the file, but for the time.
"$program" "$sample" | grep -v '^Time' >from_file
status=0
cat "$sample" | "$program" /dev/stdin >out 2>err || status=$?
grep -v '^Time' out >from_pipe || true
if [[ $status -ne 0 ]] || ! cmp -s from_file from_pipe || [[ -s err ]]; then
  echo "FAIL pipe: exit $status"; diff from_file from_pipe || true
  failures=$((failures + 1))
else
  echo "ok   pipe"
fi

status=0; "$program" "$sample" >/dev/full 2>err || status=$?
check full-device 3 $status "Error writing to standard output: 28"

status=0; "$program" "$sample" >&- 2>err || status=$?
check closed-stdout 3 $status "Error writing to standard output: 9"

status=0; "$program" >/dev/full 2>err || status=$?
check usage-to-full-device 1 $status "Error writing to standard output: 28"

status=0; "$program" missing.zz >/dev/full 2>err || status=$?
check missing-file-to-full-device 2 $status "Error writing to standard output: 28"

[[ $failures -eq 0 ]]
