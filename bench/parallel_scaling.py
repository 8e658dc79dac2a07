#!/usr/bin/env python3
"""The parallel decode's speed and memory against its thread count, beside
tarrow-zcat -T 1, gzip -dc, pigz -dc and igzip -dc.

Four inputs are made once from the corpus's data into a work folder (only
the compressed files are kept): "text" (prose, source, XML and JSON over and
over, gzip -6, one member), "binary" (the binary and table files over and
over, gzip -6), "members" (the text cut into 64 KiB pieces, each its own gzip
member, zlib level 6) and "zeros" (4.5 GiB of zeros, zlib level 6, one
member). SIZE bytes of output each (1 GB by default; the zeros 4.5 GiB, both
times --scale). Each program decodes each file to /dev/null and into a pipe
(`| cat >/dev/null`) in ROUNDS rounds (a rotating order) after a warm-up
round; each run is started under /usr/bin/time for its peak resident memory.
The tarrow rows run the parallel decode at 1, 2, 4, 8 and all threads:
`tarrow-zcat -T N` when --zcat names one that takes -T, else this folder's
parallel-decode program. Before timing, the parallel decode's output at all
threads is checked against the data's SHA-256.

Printed: per file and mode a markdown table (median wall time, output
speed, speed over `-T 1`, peak RSS against the bound 64 MiB + 16 MiB per
thread), then the processor. --svg writes a chart of speed against threads.

Usage: parallel_scaling.py --decoder PARALLEL_DECODE [--zcat TARROW_ZCAT]
         [--corpus DIR] [--work DIR] [--scale F] [--files text,binary,members,zeros]
         [--threads 1,2,4,8,ALL] [--rounds N] [--modes devnull,pipe] [--svg PATH]
         [--no-verify]
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time
import zlib

GB = 1_000_000_000
MIB = 1 << 20
ZEROS = 4608 * MIB  # 4.5 GiB
MEMBER = 64 << 10
PIECE = 4 * MIB  # generation writes the data in pieces of this size
TEXT_FILES = ["prose.zz", "source.zz", "xml.zz", "json.zz"]
BINARY_FILES = ["binary.zz", "tables.zz"]
FILES = ["text", "binary", "members", "zeros"]
MODES = {"devnull": "/dev/null", "pipe": "a pipe (| cat >/dev/null)"}
PEERS = [("gzip -dc", ["gzip", "-dc"]), ("pigz -dc", ["pigz", "-dc"]),
         ("igzip -dc", ["igzip", "-dc"])]
RSS_BASE_MIB = 64
RSS_PER_THREAD_MIB = 16
COLOURS = ["#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2", "#b07aa1"]


# ---- inputs -------------------------------------------------------------

def corpus_data(corpus, names):
    parts = []
    for name in names:
        path = os.path.join(corpus, name)
        with open(path, "rb") as f:
            parts.append(zlib.decompress(f.read()))
    return b"".join(parts)


def repeated(source, size):
    """source over and over up to size bytes, in pieces of PIECE bytes."""
    at = 0
    while at < size:
        n = min(PIECE, size - at)
        piece = bytearray()
        pos = at % len(source)
        while len(piece) < n:
            take = min(n - len(piece), len(source) - pos)
            piece += source[pos:pos + take]
            pos = 0
        yield bytes(piece)
        at += n


def zeros(size):
    block = bytes(PIECE)
    for at in range(0, size, PIECE):
        yield block[:min(PIECE, size - at)]


def write_with_gzip(pieces, out_path):
    """pieces through gzip -6 into out_path; the data's size and SHA-256."""
    digest, size = hashlib.sha256(), 0
    with open(out_path + ".tmp", "wb") as out:
        p = subprocess.Popen(["gzip", "-6", "-c"], stdin=subprocess.PIPE, stdout=out)
        for piece in pieces:
            digest.update(piece)
            size += len(piece)
            p.stdin.write(piece)
        p.stdin.close()
        if p.wait() != 0:
            sys.exit("gzip failed")
    os.replace(out_path + ".tmp", out_path)
    return size, digest.hexdigest()


def write_with_zlib(pieces, out_path, member_size=None):
    """pieces as one gzip member, or as members of member_size bytes each
    (zlib level 6); the data's size and SHA-256."""
    digest, size = hashlib.sha256(), 0
    with open(out_path + ".tmp", "wb") as out:
        c = zlib.compressobj(6, zlib.DEFLATED, 31)
        carry = b""
        for piece in pieces:
            digest.update(piece)
            size += len(piece)
            if member_size is None:
                out.write(c.compress(piece))
                continue
            carry += piece
            while len(carry) >= member_size:
                m = zlib.compressobj(6, zlib.DEFLATED, 31)
                out.write(m.compress(carry[:member_size]) + m.flush())
                carry = carry[member_size:]
        if member_size is None:
            out.write(c.flush())
        elif carry:
            m = zlib.compressobj(6, zlib.DEFLATED, 31)
            out.write(m.compress(carry) + m.flush())
    os.replace(out_path + ".tmp", out_path)
    return size, digest.hexdigest()


def prepare(name, corpus, work, scale):
    """The file of the named input, made if it is not there yet: (path, size, sha256)."""
    size = int((ZEROS if name == "zeros" else GB) * scale)
    path = os.path.join(work, f"{name}-{size}.gz")
    info = path + ".sha256"
    if os.path.exists(path) and os.path.exists(info):
        with open(info) as f:
            got_size, digest = f.read().split()
        return path, int(got_size), digest
    print(f"making {path} ...", file=sys.stderr, flush=True)
    if name == "zeros":
        got = write_with_zlib(zeros(size), path)
    elif name == "members":
        got = write_with_zlib(repeated(corpus_data(corpus, TEXT_FILES), size), path, MEMBER)
    else:
        source = corpus_data(corpus, TEXT_FILES if name == "text" else BINARY_FILES)
        got = write_with_gzip(repeated(source, size), path)
    with open(info, "w") as f:
        f.write(f"{got[0]} {got[1]}\n")
    return path, got[0], got[1]


# ---- runs ---------------------------------------------------------------

def run(argv, mode, rss_file):
    """Wall seconds and peak RSS (MiB) of argv under /usr/bin/time, whose
    output goes to /dev/null or through a pipe into cat."""
    timed = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv
    start = time.perf_counter()
    if mode == "devnull":
        p = subprocess.run(timed, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        code, err = p.returncode, p.stderr
    else:
        cat = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        p = subprocess.Popen(timed, stdout=cat.stdin, stderr=subprocess.PIPE)
        cat.stdin.close()
        err = p.stderr.read()
        code = p.wait()
        cat.wait()
    wall = time.perf_counter() - start
    if code != 0:
        sys.exit(f"{' '.join(argv)} exited {code}: {err.decode(errors='replace')}")
    with open(rss_file) as f:
        return wall, int(f.read().split()[-1]) / 1024


def verify(argv, size, digest):
    p = subprocess.Popen(argv, stdout=subprocess.PIPE)
    h, got = hashlib.sha256(), 0
    while True:
        piece = p.stdout.read(PIECE)
        if not piece:
            break
        h.update(piece)
        got += len(piece)
    if p.wait() != 0 or got != size or h.hexdigest() != digest:
        sys.exit(f"{' '.join(argv)}: wrong output ({got} bytes, expected {size})")


def takes_threads(zcat):
    p = subprocess.run([zcat, "--help"], capture_output=True, text=True)
    return "--threads" in p.stdout + p.stderr


def programs(args, threads):
    """(row name, thread count or None, argv before the file)."""
    rows = []
    use_zcat = args.zcat is not None and takes_threads(args.zcat)
    for n in threads:
        argv = [args.zcat, "-T", str(n)] if use_zcat else [args.decoder, "-T", str(n)]
        rows.append((f"tarrow -T {n}", n, argv))
    if args.zcat is not None:
        rows.append(("tarrow-zcat -T 1" if use_zcat else "tarrow-zcat",
                     None, [args.zcat] + (["-T", "1"] if use_zcat else [])))
    rows += [(name, None, argv) for name, argv in PEERS]
    return rows


def measure(rows, path, mode, rounds, rss_file):
    """Per row: the median wall time and the largest peak RSS of the runs."""
    walls = {name: [] for name, _, _ in rows}
    rss = {name: 0.0 for name, _, _ in rows}
    for r in range(rounds + 1):  # round 0 warms the page cache and is not kept
        k = r % len(rows)
        for name, _, argv in rows[k:] + rows[:k]:
            wall, peak = run(argv + [path], mode, rss_file)
            if r > 0:
                walls[name].append(wall)
                rss[name] = max(rss[name], peak)
    return {name: (statistics.median(walls[name]), rss[name]) for name in walls}


# ---- report -------------------------------------------------------------

def table(name, size, mode, rows, results, rounds):
    base = results[rows[0][0]][0]
    out = [f"\n#### {name}: {size / GB:.2f} GB of output, to {MODES[mode]}, median of {rounds}\n",
           "| program | wall s | GB/s | vs `-T 1` | peak RSS MiB | RSS bound MiB |",
           "| --- | ---: | ---: | ---: | ---: | ---: |"]
    for row, n, _ in rows:
        wall, rss = results[row]
        bound = f"{RSS_BASE_MIB + RSS_PER_THREAD_MIB * n}" if n else ""
        over = " **over**" if n and rss > RSS_BASE_MIB + RSS_PER_THREAD_MIB * n else ""
        out.append(f"| {row} | {wall:.3f} | {size / GB / wall:.2f} | {base / wall:.2f} | "
                   f"{rss:.1f}{over} | {bound} |")
    return "\n".join(out)


def processor():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {len(os.sched_getaffinity(0))} processors for the runs"


def svg_chart(path, mode, threads, series, peers):
    """series: {file: [GB/s per thread count]}; peers: {file: fastest peer GB/s}."""
    width, left, right, top, bottom, height = 800, 70, 150, 80, 50, 440
    plot_w, plot_h = width - left - right, height - top - bottom
    high = max(max(v) for v in series.values()) * 1.1
    high = max(high, max(peers.values()) * 1.1) if peers else high

    def x(i):
        return left + plot_w * (i / max(1, len(threads) - 1))

    def y(v):
        return top + plot_h * (1 - v / high)

    s = [f"<svg xmlns='http://www.w3.org/2000/svg' width='{width}' height='{height}' "
         "font-family='sans-serif' font-size='12'>",
         "<rect width='100%' height='100%' fill='white'/>",
         f"<text x='10' y='22' font-size='15'>The parallel decode: output speed against "
         f"threads, to {MODES[mode]} (higher is faster)</text>",
         "<text x='10' y='42'>solid: tarrow; dashed: the fastest of gzip -dc, pigz -dc and "
         "igzip -dc on the same file</text>",
         f"<text x='10' y='58'>{processor()}</text>"]
    step = 10 ** len(str(int(high))) / 10 if high >= 1 else 0.1
    ticks = [i * step for i in range(0, int(high / step) + 1)]
    if len(ticks) < 4:
        ticks = [i * step / 2 for i in range(0, int(high / (step / 2)) + 1)]
    for t in ticks:
        s.append(f"<line x1='{left}' x2='{left + plot_w}' y1='{y(t):.1f}' y2='{y(t):.1f}' "
                 f"stroke='{'#000' if t == 0 else '#ddd'}'/>")
        s.append(f"<text x='{left - 6}' y='{y(t) + 4:.1f}' text-anchor='end'>{t:g}</text>")
    for i, n in enumerate(threads):
        s.append(f"<line x1='{x(i):.1f}' x2='{x(i):.1f}' y1='{top}' y2='{top + plot_h}' "
                 "stroke='#eee'/>")
        s.append(f"<text x='{x(i):.1f}' y='{top + plot_h + 16}' text-anchor='middle'>{n}</text>")
    s.append(f"<text x='{left + plot_w / 2}' y='{height - 12}' text-anchor='middle'>threads "
             "(-T)</text>")
    s.append(f"<text transform='translate(16 {top + plot_h / 2}) rotate(-90)' "
             "text-anchor='middle'>GB/s of output</text>")
    for k, (name, values) in enumerate(series.items()):
        colour = COLOURS[k % len(COLOURS)]
        points = " ".join(f"{x(i):.1f},{y(v):.1f}" for i, v in enumerate(values))
        s.append(f"<polyline points='{points}' fill='none' stroke='{colour}' stroke-width='2'/>")
        for i, v in enumerate(values):
            s.append(f"<circle cx='{x(i):.1f}' cy='{y(v):.1f}' r='3' fill='{colour}'/>")
        if name in peers:
            s.append(f"<line x1='{left}' x2='{left + plot_w}' y1='{y(peers[name]):.1f}' "
                     f"y2='{y(peers[name]):.1f}' stroke='{colour}' stroke-dasharray='6 3'/>")
        s.append(f"<text x='{left + plot_w + 8}' y='{y(values[-1]) + 4:.1f}' fill='{colour}'>"
                 f"{name} {values[-1]:.2f}</text>")
    s.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(s) + "\n")


# ---- main ---------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--decoder", required=True, help="bench's parallel-decode program")
    ap.add_argument("--zcat", help="tarrow-zcat: the -T 1 row, and the tarrow rows if it has -T")
    ap.add_argument("--corpus", default="/work/shared/corpus")
    ap.add_argument("--work", default="/tmp/parallel-scaling")
    ap.add_argument("--scale", type=float, default=1.0, help="input sizes times this")
    ap.add_argument("--files", default=",".join(FILES))
    ap.add_argument("--threads", default="1,2,4,8,ALL")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--modes", default=",".join(MODES))
    ap.add_argument("--svg", help="chart of speed against threads (/dev/null mode)")
    ap.add_argument("--no-verify", action="store_true")
    args = ap.parse_args()
    cpus = len(os.sched_getaffinity(0))
    threads = sorted({cpus if t == "ALL" else int(t) for t in args.threads.split(",")})
    for _, argv in PEERS:
        if shutil.which(argv[0]) is None:
            sys.exit(f"{argv[0]} is missing (apt-get install -y gzip pigz isal)")
    os.makedirs(args.work, exist_ok=True)
    rows = programs(args, threads)
    rss_file = os.path.join(args.work, "rss")
    modes = args.modes.split(",")
    speeds = {mode: {} for mode in modes}
    best_peer = {mode: {} for mode in modes}
    print(f"Processor: {processor()}")
    for name in args.files.split(","):
        path, size, digest = prepare(name, args.corpus, args.work, args.scale)
        if not args.no_verify:
            verify(rows[len(threads) - 1][2] + [path], size, digest)
        for mode in modes:
            results = measure(rows, path, mode, args.rounds, rss_file)
            print(table(name, size, mode, rows, results, args.rounds), flush=True)
            speeds[mode][name] = [size / GB / results[r][0] for r, n, _ in rows if n]
            best_peer[mode][name] = max(size / GB / results[p][0] for p, _ in PEERS)
    print(f"\nProcessor: {processor()}. GB = 10^9 bytes of output; wall: whole processes, "
          "each under /usr/bin/time (its %M is the peak RSS, the largest of the runs).")
    if args.svg and "devnull" in modes:
        svg_chart(args.svg, "devnull", threads, speeds["devnull"], best_peer["devnull"])
        print(f"chart: {args.svg}")


if __name__ == "__main__":
    main()
