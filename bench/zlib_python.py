#!/usr/bin/env python3
"""Python's zlib module on Debian's zlib and on libtarrow-zlib (LD_PRELOAD),
measured in one run, each workload in a child process of each kind in turn:

  decompress     zlib.decompress of each corpus file, best of --rounds;
                 the geometric mean of the files' MB/s (decoded bytes)
  decompressobj  a decompressobj fed 16 KiB pieces, likewise
  1k-streams     20,000 streams of about 1 KiB each (1 KiB pieces of the
                 corpus's data, each compressed alone), zlib.decompress each

Usage: zlib_python.py --library PATH/libtarrow-zlib.so.1 [--cpu N] [--rounds 5] CORPUS_DIR
"""
import argparse
import math
import os
import subprocess
import sys
import time
import zlib

PIECE = 16384
SMALL = 1024
SMALL_STREAMS = 20000


def corpus_files(folder):
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder)) if n.endswith(".zz")]


def best(rounds, work):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        work()
        times.append(time.perf_counter() - t)
    return min(times)


def geometric_mean(rates):
    return math.exp(sum(math.log(r) for r in rates) / len(rates))


def whole(files, rounds):
    rates = []
    for path in files:
        stream = open(path, "rb").read()
        size = len(zlib.decompress(stream))
        rates.append(size / best(rounds, lambda: zlib.decompress(stream)) / 1e6)
    return geometric_mean(rates)


def pieces(files, rounds):
    rates = []
    for path in files:
        stream = open(path, "rb").read()
        size = len(zlib.decompress(stream))

        def decode():
            d = zlib.decompressobj()
            n = 0
            for at in range(0, len(stream), PIECE):
                n += len(d.decompress(stream[at:at + PIECE]))
            n += len(d.flush())
            assert n == size and d.eof
        rates.append(size / best(rounds, decode) / 1e6)
    return geometric_mean(rates)


def small_streams(files, rounds):
    data = b""
    for path in files:
        data += zlib.decompress(open(path, "rb").read())
        if len(data) >= SMALL * SMALL_STREAMS:
            break
    data = (data * (SMALL * SMALL_STREAMS // max(len(data), 1) + 1))[:SMALL * SMALL_STREAMS]
    streams = [zlib.compress(data[i:i + SMALL]) for i in range(0, len(data), SMALL)]

    def decode():
        for s in streams:
            zlib.decompress(s)
    return len(data) / best(rounds, decode) / 1e6


WORKLOADS = {"decompress": whole, "decompressobj": pieces, "1k-streams": small_streams}
TARGETS = {"decompress": 2.5, "decompressobj": 2.2, "1k-streams": 1.5}


def child(args):
    if args.expect_preload:
        mapped = [line for line in open("/proc/self/maps") if "tarrow-zlib" in line]
        if not mapped:
            sys.exit("the preload did not take effect")
    print(WORKLOADS[args.workload](corpus_files(args.corpus), args.rounds))


def run_child(args, workload, preload):
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    command = [sys.executable, os.path.abspath(__file__), "--child", workload,
               "--rounds", str(args.rounds), args.corpus]
    if preload:
        env["LD_PRELOAD"] = os.path.abspath(args.library)
        command.append("--expect-preload")
    if args.cpu is not None:
        command = ["taskset", "-c", str(args.cpu)] + command
    return float(subprocess.run(command, env=env, check=True, capture_output=True, text=True).stdout)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("corpus")
    p.add_argument("--library")
    p.add_argument("--cpu", type=int)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--child", dest="workload", choices=WORKLOADS)
    p.add_argument("--expect-preload", action="store_true")
    args = p.parse_args()
    if args.workload:
        return child(args)
    if not args.library:
        p.error("--library is needed")
    print("%-14s %12s %12s %7s %7s" % ("MB/s", "zlib", "tarrow-zlib", "ratio", "target"))
    for workload in WORKLOADS:
        plain = run_child(args, workload, False)
        ours = run_child(args, workload, True)
        print("%-14s %12.1f %12.1f %6.2fx %6.1fx" % (workload, plain, ours, ours / plain, TARGETS[workload]))


main()
