#!/usr/bin/env bash
# Real zlib programs under LD_PRELOAD=libtarrow-zlib, each against its own
# answer without the preload: Python's zlib and gzip modules
# (python_clients.py), git reading a repository made and packed here, and
# pigz -dc (which decodes through inflateBack) on files made by gzip, pigz and
# Python. Each run also shows that the preload took effect, so that a library
# that never loads cannot pass.
# Usage: preload_programs.sh LIBRARY [CORPUS_DIR]
# A library built with the sanitizers needs their runtime loaded ahead of the
# program: PRELOAD_AHEAD names it (a colon-separated list), and goes first.
set -euo pipefail
lib=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
preload=${PRELOAD_AHEAD:+$PRELOAD_AHEAD:}$lib
corpus=${2:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fail() {
  echo "FAIL: $*"
  status=1
}

# Runs "$@" twice, plain and preloaded, into $work/$name.{plain,preload}
# (stdout, then stderr and the exit status), and compares the two.
same_both_ways() {
  local name=$1
  shift
  local code=0
  "$@" >"$work/$name.plain" 2>"$work/$name.plain.err" || code=$?
  echo "exit $code" >>"$work/$name.plain.err"
  code=0
  LD_PRELOAD=$preload "$@" >"$work/$name.preload" 2>"$work/$name.preload.err" || code=$?
  echo "exit $code" >>"$work/$name.preload.err"
  if ! cmp -s "$work/$name.plain" "$work/$name.preload"; then
    fail "$name: the output differs under the preload"
    diff "$work/$name.plain" "$work/$name.preload" | head -n 10
  fi
  if ! cmp -s "$work/$name.plain.err" "$work/$name.preload.err"; then
    fail "$name: the messages or exit status differ under the preload"
    diff "$work/$name.plain.err" "$work/$name.preload.err" | head -n 10
  fi
}

# The dynamic linker's record of where a program's `inflate` (or
# `inflateBack`) bound under the preload.
binds_to_library() {
  local name=$1 symbol=$2
  shift 2
  LD_PRELOAD=$preload LD_DEBUG=bindings "$@" >/dev/null 2>"$work/$name.bindings" || true
  if ! grep -qF "to $lib [0]: normal symbol \`$symbol'" "$work/$name.bindings"; then
    fail "$name: $symbol did not bind to $lib"
  fi
}

echo "== python: zlib and gzip modules"
python3 "$here/python_clients.py" "$corpus" >"$work/python.plain"
LD_PRELOAD=$preload python3 "$here/python_clients.py" "$corpus" >"$work/python.preload"
head -n 1 "$work/python.plain"
head -n 1 "$work/python.preload"
grep -q '^inflate from libz.so.1; mapped: none$' "$work/python.plain" ||
  fail "python: without the preload, inflate is not zlib's"
grep -qE '^inflate from libtarrow-zlib\.so[.0-9]*; mapped: libtarrow-zlib' "$work/python.preload" ||
  fail "python: the preload did not take effect"
grep -q 'not the data of MANIFEST' "$work/python.plain" && fail "python: a corpus file decodes wrongly"
if ! diff <(tail -n +2 "$work/python.plain") <(tail -n +2 "$work/python.preload") >"$work/python.diff"; then
  fail "python: $(grep -c '^<' "$work/python.diff") of $(wc -l <"$work/python.plain") lines differ"
  head -n 10 "$work/python.diff"
fi

echo "== git: a repository made, packed and read"
repo=$work/repo
git init -q "$repo"
git -C "$repo" config user.name tester
git -C "$repo" config user.email tester@example.invalid
git -C "$repo" config gc.auto 0
python3 - "$repo" <<'PY'
import os, random, subprocess, sys
repo = sys.argv[1]
rng = random.Random(7)
words = ["inflate", "window", "block", "the", "code", "length", "\n"]
files = {"f%d.txt" % i: [rng.choice(words) for _ in range(rng.randrange(10, 3000))] for i in range(12)}
for commit in range(25):
    for name, text in files.items():
        if rng.random() < 0.4:
            at = rng.randrange(len(text) + 1)
            text[at:at] = [rng.choice(words) for _ in range(rng.randrange(1, 200))]
        open(os.path.join(repo, name), "w").write(" ".join(text))
    open(os.path.join(repo, "bin%d" % (commit % 3)), "wb").write(rng.randbytes(rng.randrange(1, 20000)))
    subprocess.run(["git", "-C", repo, "add", "-A"], check=True)
    subprocess.run(["git", "-C", repo, "commit", "-qm", "commit %d" % commit], check=True)
    if commit == 15:
        subprocess.run(["git", "-C", repo, "gc", "-q"], check=True)
PY
git -C "$repo" repack -q -d
same_both_ways git-fsck git -C "$repo" fsck --full --strict
same_both_ways git-log git -C "$repo" log -p --stat
same_both_ways git-cat-file git -C "$repo" cat-file --batch-all-objects --batch
same_both_ways git-verify-pack sh -c "git -C '$repo' verify-pack -v '$repo'/.git/objects/pack/*.idx"
git -C "$repo" repack -q -a -d -f --depth=50 --window=50
same_both_ways git-log-repacked git -C "$repo" log -p
[[ $(wc -l <"$work/git-log.plain") -gt 1000 ]] || fail "git: the log is too short to have read the objects"
binds_to_library git inflate git -C "$repo" cat-file --batch-all-objects --batch

echo "== pigz -dc: files made by gzip, pigz and Python"
python3 - "$work" <<'PY'
import gzip, random, sys
rng = random.Random(9)
words = [b"inflate ", b"window ", b"block ", b"\n", b"the "]
data = b"".join(rng.choice(words) if rng.random() < 0.9 else rng.randbytes(30) for _ in range(400000))
open(sys.argv[1] + "/data", "wb").write(data)
open(sys.argv[1] + "/python.gz", "wb").write(gzip.compress(data, 6) + gzip.compress(data[:5000], 1))
PY
gzip -9 -c "$work/data" >"$work/gzip9.gz"
gzip -1 -c "$work/data" >"$work/gzip1.gz"
pigz -p 4 -c "$work/data" >"$work/pigz.gz"
pigz -p 4 -i -c "$work/data" >"$work/pigz-independent.gz"
head -c 100000 "$work/gzip9.gz" >"$work/cut.gz"
cp "$work/gzip9.gz" "$work/badcrc.gz"
printf '\x00' | dd of="$work/badcrc.gz" bs=1 seek=$(($(stat -c %s "$work/gzip9.gz") - 6)) conv=notrunc 2>/dev/null
for f in gzip9 gzip1 pigz pigz-independent python cut badcrc; do
  same_both_ways "pigz-$f" pigz -dc "$work/$f.gz"
done
for f in gzip9 gzip1 pigz pigz-independent; do
  cmp -s "$work/pigz-$f.preload" "$work/data" || fail "pigz: $f.gz does not decode to the data"
done
binds_to_library pigz inflateBack pigz -dc "$work/gzip9.gz"

[[ $status -eq 0 ]] && echo "== all programs answered the same under the preload"
exit $status
