#!/usr/bin/env bash
# tarrow-zcat's answers, one case a line: each format, members in a row,
# trailing bytes, damaged and truncated data, an unreadable file, a full
# output device, empty input and a wrong command line, with the exit status,
# the message on standard error and what was written (the bytes decoded before
# an error included).
#
# Usage: zcat_cases.sh PROGRAM
set -euo pipefail

program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Fixtures: text of 3.5 MB whose random numbers keep it at 520 KB compressed,
# so that input and output both take several reads and writes of the
# program's buffers, and a short second member.
python3 - <<'PY'
import gzip, random, zlib
rng = random.Random(7)
data = b"".join(b"line %d of the sample, with words that repeat %08x\n" % (i, rng.getrandbits(32))
                for i in range(60000))
small = b"a second member\n" * 100
open("data", "wb").write(data)
open("data2", "wb").write(data + small)
gz = gzip.compress(data, 6)
open("a.gz", "wb").write(gz)
open("two.gz", "wb").write(gz + gzip.compress(small, 9))
open("garbage.gz", "wb").write(gz + b"not a member")
open("a.zz", "wb").write(zlib.compress(data, 6))
c = zlib.compressobj(6, zlib.DEFLATED, -15)
open("a.raw", "wb").write(c.compress(data) + c.flush())
bad = bytearray(gz); bad[-6] ^= 0x40
open("badcrc.gz", "wb").write(bytes(bad))
open("cut.gz", "wb").write(gz[: len(gz) // 2])
open("empty", "wb").write(b"")
open("text", "wb").write(b"plain text\n")
PY

failures=0
cases=0
# case NAME STATUS STDERR EXPECTED_OUT -- COMMAND...: EXPECTED_OUT is a file
# the output must equal, "prefix:FILE" for a nonempty start of FILE, or
# "empty".
case_() {
  local name=$1 want_status=$2 want_err=$3 want_out=$4
  shift 5
  cases=$((cases + 1))
  local status=0
  "$@" >out 2>err || status=$?
  local out_ok=1
  case $want_out in
    empty) [[ ! -s out ]] || out_ok=0 ;;
    prefix:*)
      local size
      size=$(stat -c %s out)
      [[ $size -gt 0 ]] && cmp -s out <(head -c "$size" "${want_out#prefix:}") || out_ok=0 ;;
    *) cmp -s out "$want_out" || out_ok=0 ;;
  esac
  local err_ok=1
  if [[ -z $want_err ]]; then [[ ! -s err ]] || err_ok=0
  else grep -qxF -- "$want_err" err || err_ok=0
  fi
  if [[ $status -ne $want_status || $out_ok -eq 0 || $err_ok -eq 0 ]]; then
    echo "FAIL $name: exit $status (expected $want_status), output ok: $out_ok, stderr:"
    sed 's/^/    | /' err
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

z=$program
case_ gzip          0 "" data -- "$z" a.gz
case_ gzip-stdin    0 "" data -- sh -c "\"$z\" <a.gz"
# A regular file is mapped, a pipe read piece by piece: the same answers.
case_ gzip-pipe     0 "" data2 -- sh -c "cat two.gz | \"$z\""
case_ trailing-pipe 0 "tarrow-zcat: standard input: trailing bytes after the data ignored" data -- sh -c "cat garbage.gz | \"$z\""
case_ truncated-pipe 1 "tarrow-zcat: standard input: truncated input" prefix:data -- sh -c "cat cut.gz | \"$z\""
# The file cut short while the program, blocked on the full pipe, has it
# mapped: as a truncated file (had it not started yet, it would be one).
case_ shrunk        1 "tarrow-zcat: s.gz: truncated input" prefix:data -- bash -c \
  "set -o pipefail; cp a.gz s.gz; \"$z\" s.gz | (sleep 0.5; truncate -s 1000 s.gz; cat)"
case_ gzip-flag     0 "" data -- "$z" --gzip a.gz
case_ zlib          0 "" data -- "$z" a.zz
case_ zlib-flag     0 "" data -- "$z" --zlib - <a.zz
case_ raw           0 "" data -- "$z" --raw a.raw
case_ two-members   0 "" data2 -- "$z" two.gz
case_ trailing      0 "tarrow-zcat: garbage.gz: trailing bytes after the data ignored" data -- "$z" garbage.gz
case_ bad-crc       1 "tarrow-zcat: badcrc.gz: checksum mismatch" data -- "$z" badcrc.gz
case_ truncated     1 "tarrow-zcat: cut.gz: truncated input" prefix:data -- "$z" cut.gz
case_ wrong-format  1 "tarrow-zcat: a.zz: invalid compressed data" empty -- "$z" --gzip a.zz
case_ not-compressed 1 "tarrow-zcat: text: not in gzip or zlib format" empty -- "$z" text
case_ empty         1 "tarrow-zcat: standard input: truncated input" empty -- sh -c "\"$z\" <empty"
case_ missing-file  2 "tarrow-zcat: missing.gz: No such file or directory" empty -- "$z" missing.gz
case_ full-device   2 "tarrow-zcat: standard output: No space left on device" empty -- sh -c "\"$z\" a.gz >/dev/full"
case_ usage         2 "usage: tarrow-zcat [--gzip|--zlib|--raw] [FILE]" empty -- "$z" --fast a.gz
case_ two-formats   2 "usage: tarrow-zcat [--gzip|--zlib|--raw] [FILE]" empty -- "$z" --raw --zlib a.gz

echo "$((cases - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
