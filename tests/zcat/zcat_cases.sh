#!/usr/bin/env bash
# tarrow-zcat's answers, one case a line. The first table runs gzip -dc on
# the same command line and wants its output bytes and exit status: several
# files, a missing one among them, standard input, trailing garbage, zero
# padding, -f, -t, a terminal on standard input. The second table holds what
# gzip cannot judge (zlib and raw data, the files after a damaged one, a file
# shortened while mapped, a full output device, the command line), with the status, the message on standard
# error and what was written (the bytes decoded before an error included).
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
member = gzip.compress(small, 9)
files = {
    "a.gz": gz,
    "b.gz": member,
    "two.gz": gz + member,
    "garbage.gz": gz + b"not a member",
    "zeros.gz": member + bytes(1000),
    "zeros-then-junk.gz": member + bytes(1000) + b"x",
    "zeros-then-member.gz": member + bytes(10) + member,
    "junk-then-member.gz": member + b"junk" + member,
    "lone-magic.gz": member + b"\x1f",
    "magic-only.gz": member + b"\x1f\x8b",
    "bad-member.gz": member + b"\x1f\x8bxxxxxxxx",
    "one-byte.gz": b"\x1f",
    "offset.gz": b"skip" + gz,
    "a.zz": zlib.compress(data, 6),
    "cut.gz": gz[: len(gz) // 2],
    "empty": b"",
    "text": b"plain text\n",
}
c = zlib.compressobj(6, zlib.DEFLATED, -15)
files["a.raw"] = c.compress(data) + c.flush()
bad = bytearray(gz); bad[-6] ^= 0x40
files["badcrc.gz"] = bytes(bad)
# A multi-MiB input for the decode on several threads: text, and base64 of
# random bytes (dynamic blocks of literals), 5 MB compressed.
import base64
big = data + base64.encodebytes(rng.randbytes(4500000)) + data
big_gz = gzip.compress(big, 6)
open("big", "wb").write(big)
bad = bytearray(big_gz); bad[-6] ^= 0x40
flipped = bytearray(big_gz); flipped[len(big_gz) // 2] ^= 0x10
files.update({
    "big.gz": big_gz,
    "big-members.gz": gz + gz + big_gz + member,
    "big-garbage.gz": big_gz + b"junk",
    "big-zeros.gz": big_gz + bytes(100),
    "big-lone-magic.gz": big_gz + b"\x1f",
    "big-magic-only.gz": big_gz + b"\x1f\x8b",
    "big-bad-member.gz": big_gz + b"\x1f\x8bxxxxxxxx",
    "big-badcrc.gz": bytes(bad),
    "big-flipped.gz": bytes(flipped),
    "big-cut.gz": big_gz[: len(big_gz) * 2 // 3],
    "big.zz": zlib.compress(big, 6),
    # Over 8 MiB: without -T, it takes all processors.
    "huge.gz": big_gz * 4,
})
for name, content in files.items():
    open(name, "wb").write(content)
PY

failures=0
cases=0
z=$program

report() {
  local name=$1 ok=$2 detail=$3
  cases=$((cases + 1))
  if [[ $ok -eq 1 ]]; then echo "ok   $name"; return; fi
  echo "FAIL $name: $detail"
  sed 's/^/    | /' err
  failures=$((failures + 1))
}

# gz NAME STDERR INPUT ARGS...: tarrow-zcat ARGS against gzip -dc ARGS, with
# INPUT (a file, or "pipe:FILE" for a pipe) on standard input; both must
# write the same bytes and exit alike, and tarrow-zcat's standard error must
# hold the line STDERR ("" for nothing at all).
gz() {
  local name=$1 want_err=$2 input=$3
  shift 3
  local status=0 gzip_status=0
  if [[ $input == pipe:* ]]; then
    cat "${input#pipe:}" | "$z" "$@" >out 2>err || status=$?
    cat "${input#pipe:}" | gzip -dc "$@" >gzip-out 2>/dev/null || gzip_status=$?
  else
    "$z" "$@" <"$input" >out 2>err || status=$?
    gzip -dc "$@" <"$input" >gzip-out 2>/dev/null || gzip_status=$?
  fi
  local ok=1
  [[ $status -eq $gzip_status ]] && cmp -s out gzip-out || ok=0
  if [[ -z $want_err ]]; then [[ ! -s err ]] || ok=0
  else grep -qxF -- "$want_err" err || ok=0
  fi
  report "$name" $ok "exit $status (gzip $gzip_status), output $(cmp -s out gzip-out && echo same || echo differs), stderr:"
}

# A terminal on standard input: both refuse it, with exit status 1.
terminal() {
  local status=0 gzip_status=0
  script -qec "\"$z\"" /dev/null >err 2>&1 </dev/null || status=$?
  script -qec "gzip -dc" /dev/null >/dev/null 2>&1 </dev/null || gzip_status=$?
  local ok=1
  [[ $status -eq 1 && $gzip_status -eq 1 ]] || ok=0
  grep -qF "tarrow-zcat: compressed data not read from a terminal" err || ok=0
  report terminal $ok "exit $status (gzip $gzip_status), output:"
}

t="trailing garbage ignored"
gz files            ""  /dev/null a.gz b.gz two.gz
gz missing-between  "tarrow-zcat: missing.gz: No such file or directory" /dev/null a.gz missing.gz b.gz
gz stdin            ""  a.gz
gz stdin-dash       ""  b.gz a.gz - b.gz
gz stdin-pipe       ""  pipe:two.gz
gz stdin-twice      "tarrow-zcat: standard input: truncated input" b.gz - -
gz trailing         "tarrow-zcat: garbage.gz: decompression OK, $t" /dev/null garbage.gz b.gz
gz trailing-pipe    "tarrow-zcat: standard input: decompression OK, $t" pipe:garbage.gz
gz zero-padding     ""  /dev/null zeros.gz b.gz
gz zero-padding-pipe "" pipe:zeros.gz
gz zeros-then-junk  "tarrow-zcat: zeros-then-junk.gz: decompression OK, $t" /dev/null zeros-then-junk.gz
gz zeros-then-member "tarrow-zcat: zeros-then-member.gz: decompression OK, $t" /dev/null zeros-then-member.gz
gz junk-then-member "tarrow-zcat: junk-then-member.gz: decompression OK, $t" /dev/null junk-then-member.gz
# An error outranks a warning, whichever comes first.
gz error-after-warning "tarrow-zcat: missing.gz: No such file or directory" /dev/null garbage.gz missing.gz
gz error-before-warning "tarrow-zcat: text: not in gzip or zlib format" /dev/null text garbage.gz
gz lone-magic       "tarrow-zcat: lone-magic.gz: truncated input" /dev/null lone-magic.gz
gz magic-only       "tarrow-zcat: magic-only.gz: truncated input" /dev/null magic-only.gz
gz bad-member       "tarrow-zcat: bad-member.gz: invalid compressed data" /dev/null bad-member.gz
gz one-byte         "tarrow-zcat: one-byte.gz: truncated input" /dev/null one-byte.gz
gz empty            "tarrow-zcat: empty: truncated input" /dev/null empty
# gzip ends the run at damaged data; tarrow-zcat goes on with the next file
# (the second table), so here the damaged file comes last.
gz bad-crc          "tarrow-zcat: badcrc.gz: checksum mismatch" /dev/null b.gz badcrc.gz
gz truncated        "tarrow-zcat: cut.gz: truncated input" /dev/null b.gz cut.gz
gz truncated-pipe   "tarrow-zcat: standard input: truncated input" pipe:cut.gz
gz not-compressed   "tarrow-zcat: text: not in gzip or zlib format" /dev/null text b.gz
gz directory        "tarrow-zcat: . is a directory -- ignored" /dev/null . b.gz
# -f: what is not compressed passes through, also after a member; a member
# begun and cut short is still an error.
gz force-text       ""  /dev/null -f text b.gz text
gz force-stdin      ""  pipe:text -f
gz force-empty      ""  /dev/null -f empty
gz force-trailing   ""  /dev/null -f garbage.gz zeros.gz
gz force-lone-magic ""  /dev/null -f lone-magic.gz one-byte.gz
gz force-magic-only "tarrow-zcat: magic-only.gz: truncated input" /dev/null -f magic-only.gz
gz force-bad        "tarrow-zcat: badcrc.gz: checksum mismatch" /dev/null -f badcrc.gz
# -t: nothing written, the same statuses.
gz test-good        ""  /dev/null -t a.gz two.gz zeros.gz
gz test-trailing    "tarrow-zcat: garbage.gz: decompression OK, $t" /dev/null -t garbage.gz
gz test-bad         "tarrow-zcat: badcrc.gz: checksum mismatch" /dev/null -t a.gz badcrc.gz
gz test-truncated   "tarrow-zcat: cut.gz: truncated input" /dev/null -t cut.gz
gz test-force       ""  /dev/null -tf text garbage.gz
gz options-end      "tarrow-zcat: -t: No such file or directory" /dev/null -- -t b.gz
gz gzip-letters     ""  /dev/null -dc b.gz
terminal

# case NAME STATUS STDERR EXPECTED_OUT -- COMMAND...: EXPECTED_OUT is a file
# the output must equal, "prefix:FILE" for a nonempty start of FILE, "text:"
# for a line of output, or "empty".
case_() {
  local name=$1 want_status=$2 want_err=$3 want_out=$4
  shift 5
  local status=0
  "$@" >out 2>err || status=$?
  local out_ok=1
  case $want_out in
    empty) [[ ! -s out ]] || out_ok=0 ;;
    text:*) grep -qF -- "${want_out#text:}" out || out_ok=0 ;;
    prefix:*)
      local size
      size=$(stat -c %s out)
      [[ $size -gt 0 ]] && cmp -s out <(head -c "$size" "${want_out#prefix:}") || out_ok=0 ;;
    *) cmp -s out "$want_out" || out_ok=0 ;;
  esac
  local ok=1
  if [[ -z $want_err ]]; then [[ ! -s err ]] || ok=0
  else grep -qxF -- "$want_err" err || ok=0
  fi
  [[ $status -eq $want_status && $out_ok -eq 1 ]] || ok=0
  report "$name" $ok "exit $status (expected $want_status), output ok: $out_ok, stderr:"
}

u="usage: tarrow-zcat [-cdfhtV] [-T N] [--gzip|--zlib|--raw] [FILE]..."
# The file cut short while the program, blocked on the full pipe, has it
# mapped: as a truncated file (had it not started yet, it would be one).
case_ shrunk        1 "tarrow-zcat: s.gz: truncated input" prefix:data -- bash -c \
  "set -o pipefail; cp a.gz s.gz; \"$z\" s.gz | (sleep 0.5; truncate -s 1000 s.gz; cat)"
# Standard input, a file read up to some point already: the decode starts there.
case_ stdin-offset  0 "" data -- sh -c "(dd bs=4 count=1 of=/dev/null status=none; \"$z\") <offset.gz"
case_ after-damage   1 "tarrow-zcat: badcrc.gz: checksum mismatch" data2 -- "$z" badcrc.gz b.gz
case_ gzip-flag     0 "" data -- "$z" --gzip a.gz
case_ zlib          0 "" data -- "$z" a.zz
case_ zlib-flag     0 "" data -- "$z" --zlib - <a.zz
case_ zlib-trailing 2 "tarrow-zcat: z.zz: decompression OK, $t" data -- sh -c \
  "cat a.zz text >z.zz; \"$z\" z.zz"
case_ raw           0 "" data -- "$z" --raw a.raw
case_ wrong-format  1 "tarrow-zcat: a.zz: invalid compressed data" empty -- "$z" --gzip a.zz
case_ full-device   1 "tarrow-zcat: standard output: No space left on device" empty -- sh -c \
  "\"$z\" a.gz b.gz >/dev/full"
case_ help          0 "" "text:$u" -- "$z" -h
case_ help-long     0 "" "text:--test" -- "$z" --help
case_ version       0 "" "text:tarrow-zcat 1." -- "$z" -V
case_ version-long  0 "" "text:tarrow-zcat 1." -- "$z" --version
case_ usage         1 "$u" empty -- "$z" --fast a.gz
case_ usage-letter  1 "tarrow-zcat: unknown option: -tq" empty -- "$z" -tq a.gz
case_ two-formats   1 "tarrow-zcat: one format only: --zlib" empty -- "$z" --raw --zlib a.gz

# threads NAME ARGS...: -T 4 (or $many) against -T 1 (the one-thread
# decode), which must write the same bytes and messages and exit alike.
threads() {
  local name=$1
  shift
  local status=0 one_status=0
  "$z" ${many--T 4} "$@" >out 2>err || status=$?
  "$z" -T 1 "$@" >one-out 2>one-err || one_status=$?
  local ok=1
  [[ $status -eq $one_status ]] && cmp -s out one-out && cmp -s err one-err || ok=0
  report "threads-$name" $ok "exit $status (-T 1: $one_status), output $(cmp -s out one-out &&
    echo same || echo differs), stderr:"
}

case_ threads-big   0 "" big -- "$z" -T 4 big.gz
threads members     big-members.gz b.gz
threads garbage     big-garbage.gz
threads zeros       big-zeros.gz
threads lone-magic  big-lone-magic.gz
threads force-lone-magic -f big-lone-magic.gz
threads force-garbage -f big-garbage.gz
threads magic-only  big-magic-only.gz
threads bad-member  big-bad-member.gz
threads bad-crc     big-badcrc.gz b.gz
threads flipped     big-flipped.gz
threads truncated   big-cut.gz
threads test        -t big.gz big-badcrc.gz
threads zlib        big.zz
threads raw-flag    --raw big.gz
many="" threads default huge.gz
case_ threads-full-device 1 "tarrow-zcat: standard output: No space left on device" empty -- sh -c \
  "\"$z\" -T 4 big.gz >/dev/full"
case_ threads-usage 1 "tarrow-zcat: -T takes a number up to 1024: -Tx" empty -- "$z" -Tx big.gz

echo "$((cases - failures)) passed, $failures failed"
[[ $failures -eq 0 ]]
