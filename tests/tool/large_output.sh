#!/usr/bin/env bash
# Sizes beyond 4 GiB print whole: a 4.2 MB stream that expands 1,032 times
# (4.3 GB) and then ends early. The decoded size is whole 1,024-byte batches,
# within a batch of the 1,032 bytes per input byte that the stream holds.
#
# Usage: large_output.sh PROGRAM
# Exits with 77, which CTest counts as skipped, where less than 8 GiB is
# available: the 4.3 GB decode would take the machine's memory from everything
# else, or fail.
set -euo pipefail

needed_kib=$((8 << 20))
available_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
if ((${available_kib:-0} < needed_kib)); then
  echo "skip large-output: ${available_kib:-unknown} KiB of memory available, needs $needed_kib"
  exit 77
fi

program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A dynamic block whose code gives length 258 the one-bit word 0 and distance
# 1 the one-bit word 0: after one literal "a", every two zero bits add 258
# more "a"s. It has no end-of-block code, so the data runs out: "EOF".
zeros=4200000
header='78 01 ED C0 01 09 00 00 00 80 A0 AD FD 3F D1 11 0D'
for byte in $header; do printf "\\x$byte"; done >input
head -c $zeros /dev/zero >>input
input_size=$(wc -c <input)

mapfile -t lines < <("$program" input)
fail() {
  echo "FAIL: $*"; printf '    | %s\n' "${lines[@]}"; exit 1
}
[[ ${#lines[@]} -eq 4 ]] || fail "expected 4 lines"
[[ ${lines[0]} == "Deflated size: $input_size" ]] || fail "line 1"
[[ ${lines[1]} == "ERROR: EOF" ]] || fail "line 2"
[[ ${lines[2]} =~ ^Inflated\ size:\ ([0-9]+)$ ]] || fail "line 3"
inflated=${BASH_REMATCH[1]}
expected=$((zeros * 1032))
((inflated % 1024 == 0 && inflated > 1 << 32 && inflated <= expected &&
  inflated > expected - 4096)) || fail "inflated size $inflated, expected about $expected"
echo "ok   large-output: ${lines[2]}"
