#!/usr/bin/env bash
# Runs program-bench on two streams whose output passes 4 GiB: 4.5 GiB of
# zeros compressed at level 9 (a 4.5 MB file), and 4.25 GiB of incompressible
# bytes in stored blocks (a file as large as its output). Not part of CI: it
# needs about 15 GB of memory, 9 GB of disk and a few minutes.
#
# Usage: bench/large_outputs.sh BUILD_DIR [CPU] [WORK_DIR]
#   BUILD_DIR  a release build with program-bench, e.g. build/release
#   CPU        the processor to pin the runs to (default 2)
#   WORK_DIR   where the two files are written (default: a new temporary folder)
set -euo pipefail

build=$(realpath "${1:?usage: large_outputs.sh BUILD_DIR [CPU] [WORK_DIR]}")
cpu=${2:-2}
work=${3:-$(mktemp -d)}
mkdir -p "$work"

# Both streams are written with zlib (Python's binding), a piece at a time.
python3 - "$work" <<'PY'
import os, random, sys, zlib
work = sys.argv[1]
piece = 64 << 20

def write(name, level, pieces, make_piece):
    path = os.path.join(work, name)
    if os.path.exists(path):
        return
    z = zlib.compressobj(level)
    with open(path + ".part", "wb") as f:
        for i in range(pieces):
            f.write(z.compress(make_piece(i)))
        f.write(z.flush())
    os.rename(path + ".part", path)

zeros = bytes(piece)
write("zeros-4.5GiB.zz", 9, 72, lambda i: zeros)
# Random pieces that differ from each other, so no block finds a match.
rng = random.Random(1)
noise = rng.randbytes(piece + 4096)
write("stored-4.25GiB.zz", 0, 68, lambda i: noise[i * 61:i * 61 + piece])
PY

ls -l "$work"/*.zz
taskset -c "$cpu" "$build/bench/program-bench" --runs 3 --tarrow "$build/tarrow" \
  --harness "$build/bench/zlib-harness" "$work/zeros-4.5GiB.zz" "$work/stored-4.25GiB.zz"
