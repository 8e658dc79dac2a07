#!/usr/bin/env python3
"""tarrow-zcat as a whole process beside gzip -dc, pigz -dc and igzip -dc.

The corpus's zlib files are decoded with Python's zlib and written again as
gzip files with `gzip -6` into a work folder; each program then decodes each
file to /dev/null and into a pipe (`| cat >/dev/null`), pinned to the given
processors, in rounds that run every program once in a rotating order after
a warm-up round. Printed per file and mode: the median wall time of each
program, the median of the per-round ratios of tarrow-zcat's wall time to
each peer's (below 1: tarrow-zcat is faster), the CPU time of each run, the
peak resident memory of each program (from a warm-up run under
/usr/bin/time), and geometric means. The timed runs are started straight
from this script, pinned through its own affinity, so that no wrapper
process (taskset, /usr/bin/time) is timed with them. --baseline ZCAT2 runs a second build of
tarrow-zcat (an older one, say) in the same rounds, as one more column.

Usage: zcat_bench.py ZCAT [--baseline ZCAT2] [--corpus DIR] [--work DIR] [--cpus LIST]
                     [--rounds N]
"""
import argparse
import glob
import math
import os
import shutil
import statistics
import subprocess
import sys
import time
import zlib

PEERS = [("gzip", ["gzip", "-dc"]), ("pigz", ["pigz", "-dc"]), ("igzip", ["igzip", "-dc"])]
MODES = ["devnull", "pipe"]
LARGE = 1_000_000  # output bytes from which the per-file target holds


def prepare(corpus, work):
    files = []
    os.makedirs(work, exist_ok=True)
    for zz in sorted(glob.glob(os.path.join(corpus, "*.zz"))):
        name = os.path.basename(zz)[:-3]
        gz = os.path.join(work, name + ".gz")
        with open(zz, "rb") as f:
            raw = zlib.decompress(f.read())
        if not os.path.exists(gz):
            with open(gz, "wb") as out:
                subprocess.run(["gzip", "-6", "-c"], input=raw, stdout=out, check=True)
        files.append((name, gz, len(raw)))
    return files


def command(argv, mode):
    """argv as run in the mode: alone, its output to /dev/null, or through a
    shell into `cat`."""
    if mode == "devnull":
        return argv
    return ["/bin/sh", "-c", " ".join("'" + a + "'" for a in argv) + " | cat >/dev/null"]


def run_once(argv, mode):
    """Wall seconds and CPU seconds (user + system) of one run of argv,
    spawned straight from this script, which is pinned already: no
    taskset or /usr/bin/time process is started and timed with it."""
    cmd = command(argv, mode)
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    err = p.stderr.read()
    p.stderr.close()
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"{' '.join(cmd)} exited {code}: {err.decode(errors='replace')}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_rss(argv, rss_file):
    """The program's peak resident memory in KiB, from /usr/bin/time, which
    forks it: a child spawned from this script would report this script's
    own peak (a child's ru_maxrss starts from its parent's resident size)."""
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(rss_file) as f:
        return int(f.read().split()[-1])


def prepare_in_child(corpus, work):
    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--prepare-only", corpus, work],
                         check=True, capture_output=True, text=True).stdout
    files = []
    for line in out.splitlines():
        name, gz, size = line.split("\t")
        files.append((name, gz, int(size)))
    return files


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("zcat")
    ap.add_argument("--corpus", default="/work/shared/corpus")
    ap.add_argument("--work", default="/tmp/zcat-bench")
    ap.add_argument("--cpus", default="4")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--baseline", help="a second tarrow-zcat, timed beside the first")
    args = ap.parse_args()
    # The children inherit the processors.
    os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    for _, argv in PEERS:
        if shutil.which(argv[0]) is None:
            sys.exit(f"{argv[0]} is missing (apt-get install -y gzip pigz isal)")
    programs = [("tarrow-zcat", [os.path.abspath(args.zcat)])]
    if args.baseline:
        programs.append(("baseline", [os.path.abspath(args.baseline)]))
    programs += PEERS
    peers = [n for n, _ in PEERS]
    # The files are made by a child, so that this process stays small.
    files = prepare_in_child(args.corpus, args.work)
    rss_file = os.path.join(args.work, "rss")
    names = [p for p, _ in programs]
    for mode in MODES:
        print(f"\n== to {'/dev/null' if mode == 'devnull' else 'a pipe (| cat >/dev/null)'},"
              f" pinned to CPU {args.cpus}, {args.rounds} rounds")
        head = f"{'file':<14} {'MB':>8}" + "".join(f" {n + ' ms':>15}" for n in names)
        head += "".join(f" {'vs ' + n:>10}" for n in names[1:])
        head += "".join(f" {n[:6] + ' cpu':>11}" for n in names)
        head += "".join(f" {n[:6] + ' MiB':>11}" for n in names)
        print(head)
        ratios = {n: [] for n in names[1:]}
        large = {n: [] for n in names[1:]}
        fastest = []
        for name, gz, size in files:
            walls = {n: [] for n in names}
            cpu = {n: [] for n in names}
            rss = {n: 0 for n in names}
            per_round = {n: [] for n in names[1:]}
            for n, argv in programs:  # also the warm-up
                rss[n] = peak_rss(argv + [gz], rss_file)
            for r in range(args.rounds):
                k = r % len(programs)
                order = programs[k:] + programs[:k]
                got = {}
                for n, argv in order:
                    got[n] = run_once(argv + [gz], mode)
                for n in names:
                    walls[n].append(got[n][0])
                    cpu[n].append(got[n][1])
                for n in names[1:]:
                    per_round[n].append(got["tarrow-zcat"][0] / got[n][0])
            med = {n: statistics.median(walls[n]) for n in names}
            line = f"{name:<14} {size / 1e6:>8.3f}" + "".join(f" {med[n] * 1e3:>15.1f}" for n in names)
            r_med = {n: statistics.median(per_round[n]) for n in names[1:]}
            line += "".join(f" {r_med[n]:>10.3f}" for n in names[1:])
            line += "".join(f" {statistics.median(cpu[n]) * 1e3:>11.1f}" for n in names)
            line += "".join(f" {rss[n] / 1024:>11.1f}" for n in names)
            print(line)
            for n in names[1:]:
                ratios[n].append(r_med[n])
                if size >= LARGE:
                    large[n].append(r_med[n])
            best = min(med[n] for n in peers)
            fastest.append(med["tarrow-zcat"] / best)
        print(f"{'geomean':<14} {'':>8}" + " " * 16 * len(names)
              + "".join(f" {geomean(ratios[n]):>10.3f}" for n in names[1:]))
        print(f"{'geomean >=1MB':<14} {'':>8}" + " " * 16 * len(names)
              + "".join(f" {geomean(large[n]):>10.3f}" for n in names[1:]))
        print(f"tarrow-zcat's wall over the fastest peer's, per file, geomean: {geomean(fastest):.3f}")
    print("\nMB = 10^6 bytes of output. ms: median wall time of whole processes.\n"
          "cpu: median user + system ms of the run (in a pipe, with the shell and cat).\n"
          "vs X: median of the per-round ratios tarrow-zcat wall / X wall (below 1: faster).\n"
          "MiB: the program's peak resident memory in a warm-up run (/usr/bin/time's %M).")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--prepare-only":
        for name, gz, size in prepare(sys.argv[2], sys.argv[3]):
            print(f"{name}\t{gz}\t{size}")
    else:
        main()
