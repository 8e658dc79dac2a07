#!/usr/bin/env bash
# Under an address-space limit of its input, its output and 16 MiB, tarrow
# decodes a stream whole: the output storage is taken at once, not grown by
# doubling, which holds the old and the new storage together (and under such
# a limit fails for the first two streams). Streams shaped
# like the benchmark corpus's largest: 100 MiB of mixed data (text, binary
# records, random bytes and runs), 25 MiB of binary records, and 64 MiB of long
# runs, which expand far more than either.
#
# Usage: memory_limit.sh PROGRAM MAKE_STREAM
set -euo pipefail

program=$(realpath "$1")
make_stream=$(realpath "$2")
spare_kib=$((16 * 1024))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

failed=0
# check NAME EXPECTED_SIZE: runs the program on NAME under the limit.
check() {
  local name=$1 expected=$2 input_size limit_kib status=0
  input_size=$(wc -c <"$name")
  limit_kib=$(((input_size + expected) / 1024 + spare_kib))
  (ulimit -v "$limit_kib" && exec "$program" "$name") >out 2>err || status=$?
  mapfile -t lines <out
  if [[ $status -eq 0 && ! -s err && ${#lines[@]} -eq 3 &&
    ${lines[0]} == "Deflated size: $input_size" &&
    ${lines[1]} == "Inflated size: $expected" &&
    ${lines[2]} =~ ^Time:\ [0-9]+\.000000\ ms$ ]]; then
    echo "ok   $name: $expected bytes under a limit of $limit_kib KiB"
  else
    echo "FAIL $name under a limit of $limit_kib KiB: exit code $status"
    sed 's/^/    | /' out err
    failed=1
  fi
}

"$make_stream" mixed 100 mixed.zz
check mixed.zz $((100 << 20))
"$make_stream" binary 25 binary.zz
check binary.zz $((25 << 20))

"$make_stream" runs 64 runs.zz
check runs.zz $((64 << 20))
exit $failed
