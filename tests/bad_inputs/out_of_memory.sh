#!/usr/bin/env bash
# Exhausted memory is an answer, not a crash: tarrow decodes a 1 MiB stream
# that expands to about 1 GiB under a 256 MiB address-space limit, and must
# report the standard out-of-memory error, then the sizes and the time, and
# exit 0. The decoded size at the failure depends on how the output grows, so
# it is only checked to be whole 1,024-byte batches, more than a sixteenth of
# the limit: what was decoded before memory ran out is kept.
#
# Usage: out_of_memory.sh PROGRAM
# Sanitizer builds cannot run under such a limit; CTest leaves this test out
# there (alloc_failure_test covers those paths).
set -euo pipefail

program=$(realpath "$1")
limit_mib=256
input_size=1048576
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A dynamic block whose code gives length 258 the one-bit word 0 and distance
# 1 the one-bit word 0: after one literal "a", every two zero bits add 258
# more "a"s, so the zero bytes that follow expand 1,032 times.
header='78 01 ED C0 01 09 00 00 00 80 A0 AD FD 3F D1 11 0D'
for byte in $header; do printf "\\x$byte"; done >input
head -c $((input_size - $(wc -c <input))) /dev/zero >>input

status=0
(ulimit -v $((limit_mib * 1024)) && exec "$program" input) >out 2>err || status=$?

fail() {
  echo "FAIL: $*"
  echo "  stdout:"; sed 's/^/    | /' out
  echo "  stderr:"; sed 's/^/    | /' err
  exit 1
}
[[ $status -eq 0 ]] || fail "exit code $status, expected 0"
[[ ! -s err ]] || fail "stderr is not empty"
mapfile -t lines <out
[[ ${#lines[@]} -eq 4 ]] || fail "expected 4 lines"
[[ ${lines[0]} == "Deflated size: $input_size" ]] || fail "line 1"
[[ ${lines[1]} == "ERROR: std::bad_alloc" ]] || fail "line 2"
[[ ${lines[2]} =~ ^Inflated\ size:\ ([0-9]+)$ ]] || fail "line 3"
inflated=${BASH_REMATCH[1]}
((inflated % 1024 == 0 && inflated > limit_mib * 65536 && inflated < limit_mib * 1048576)) ||
  fail "inflated size $inflated"
[[ ${lines[3]} =~ ^Time:\ [0-9]+\.000000\ ms$ ]] || fail "line 4"
echo "ok   out-of-memory: ${lines[1]}, ${lines[2]}"
