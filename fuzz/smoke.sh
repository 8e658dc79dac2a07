#!/usr/bin/env bash
# Builds the fuzz targets with the "fuzz" preset and runs them side by side for a
# short while (60 s by default) on their seed corpora, made afresh by make_seeds.py,
# plus the regression inputs in fuzz/regressions/. Fails on any finding.
#
# Needs: clang and libclang-rt-14-dev (libFuzzer and the sanitizers),
# zlib1g-dev, cmake, ninja-build, python3.
# Usage: fuzz/smoke.sh [SECONDS]   (run from anywhere; works in a fresh clone)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
work=build/fuzz/smoke
rm -rf "$work"
mkdir -p "$work"

cmake --preset fuzz >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build --preset fuzz
python3 fuzz/make_seeds.py "$work/seeds"
# fuzz-stream's seeds: the zlib streams behind control bytes (zlib format,
# pieces of up to 2^0 .. 2^16 bytes), and their DEFLATE data as raw DEFLATE
# and in gzip members (with a file name, CRC-32 and size of the data).
python3 - "$work/seeds" <<'PY'
import os, sys, zlib
seeds = sys.argv[1]
os.makedirs(os.path.join(seeds, "stream"), exist_ok=True)
for i, name in enumerate(sorted(os.listdir(os.path.join(seeds, "inflate")))):
    data = open(os.path.join(seeds, "inflate", name), "rb").read()
    sizes = [(i % 17) << 3, i & 255, 7, 1]
    out = os.path.join(seeds, "stream", name)
    open(out, "wb").write(bytes([1 | sizes[0]] + sizes[1:]) + data)
    try:
        d = zlib.decompressobj(-15)
        plain = d.decompress(data[2:])
        body = data[2:len(data) - len(d.unused_data)]
    except zlib.error:
        continue
    trailer = zlib.crc32(plain).to_bytes(4, "little") + (len(plain) & 0xFFFFFFFF).to_bytes(4, "little")
    gzip = b"\x1f\x8b\x08\x08\0\0\0\0\0\x03seed\0" + body + trailer
    open(out + ".gz", "wb").write(bytes([2 | sizes[0]] + sizes[1:]) + gzip)
    open(out + ".raw", "wb").write(bytes([0 | sizes[0]] + sizes[1:]) + body)
PY

# fuzz-zlib-api's seeds: the zlib seeds behind eight control bytes (zlib
# format, window 15, pieces, flush modes and extra calls drawn).
python3 - "$work/seeds" <<'PY'
import os, random, sys
seeds = sys.argv[1]
os.makedirs(os.path.join(seeds, "zlib_api"), exist_ok=True)
rng = random.Random(5)
for name in sorted(os.listdir(os.path.join(seeds, "inflate"))):
    data = open(os.path.join(seeds, "inflate", name), "rb").read()
    control = bytes([1 | 7 << 2 | rng.randrange(4) << 6] + [rng.randrange(256) for _ in range(7)])
    open(os.path.join(seeds, "zlib_api", name), "wb").write(control + data)
PY

# A fresh corpus directory per target, so that the seeds stay as generated.
run() {
  local target=$1 seeds=$2
  shift 2
  mkdir -p "$work/corpus-$target"
  echo "== $target: ${seconds} s"
  if ! "build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$work/$target-" "$@" "$work/corpus-$target" "$seeds" \
      >"$work/$target.log" 2>&1; then
    tail -n 40 "$work/$target.log"
    echo "== $target: FAILED (inputs: $work/$target-*)"
    return 1
  fi
  grep -E '^#[0-9]+' "$work/$target.log" | tail -n 1
  grep -E 'stat::number_of_executed_units' "$work/$target.log" || true
}

# The targets run side by side, each with its own log; their summaries are
# printed in order once all have finished.
status=0
pids=()
targets=()
start() {
  run "$@" >"$work/$1.summary" 2>&1 &
  pids+=($!)
  targets+=("$1")
}
start fuzz-inflate "$work/seeds/inflate" -max_len=4096 -dict=fuzz/inflate.dict
start fuzz-hufbuild "$work/seeds/hufbuild"
start fuzz-api "$work/seeds/api" -max_len=4096 -dict=fuzz/inflate.dict
start fuzz-stream "$work/seeds/stream" -max_len=4100 -dict=fuzz/inflate.dict
# Built where libtarrow-zlib is (Linux).
if [[ -x build/fuzz/fuzz-zlib-api ]]; then
  start fuzz-zlib-api "$work/seeds/zlib_api" -max_len=4096 -dict=fuzz/inflate.dict
fi
start fuzz-parallel "$work/seeds/parallel" -max_len=16387 -dict=fuzz/inflate.dict
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || status=1
  cat "$work/${targets[$i]}.summary"
done
# Inputs of past findings: replayed once each.
if compgen -G "fuzz/regressions/inflate/*" >/dev/null; then
  build/fuzz/fuzz-inflate fuzz/regressions/inflate/* >"$work/regressions.log" 2>&1 ||
    { tail -n 40 "$work/regressions.log"; status=1; }
fi
if compgen -G "fuzz/regressions/api/*" >/dev/null; then
  build/fuzz/fuzz-api fuzz/regressions/api/* >"$work/regressions-api.log" 2>&1 ||
    { tail -n 40 "$work/regressions-api.log"; status=1; }
fi
# The parallel decode's findings may depend on the threads' timing: each input
# is decoded 300 times (a few seconds).
if compgen -G "fuzz/regressions/parallel/*" >/dev/null; then
  build/fuzz/fuzz-parallel -runs=300 fuzz/regressions/parallel/* >"$work/regressions-parallel.log" 2>&1 ||
    { tail -n 40 "$work/regressions-parallel.log"; status=1; }
fi
[[ $status -eq 0 ]] && echo "== fuzz smoke: no findings"
exit $status
