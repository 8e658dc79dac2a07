"""Python's zlib and gzip modules as a zlib program: prints one line per check
(digests of the output, unused_data, eof, error texts), so that a run under
LD_PRELOAD=libtarrow-zlib can be compared line by line with a run without.
The first line names the file that serves inflate in this process.

Usage: python_clients.py [CORPUS_DIR]   (*.zz files of CORPUS_DIR are decoded too)
"""
import ctypes
import gzip
import hashlib
import io
import os
import random
import sys
import zlib


class DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]


def inflate_home():
    """The shared object that the zlib module's `inflate` binds to: the global
    scope's (where a preloaded library is) before the module's own libz."""
    try:
        function = ctypes.CDLL(None).inflate
    except AttributeError:
        function = ctypes.CDLL(zlib.__file__).inflate
    info = DlInfo()
    address = ctypes.cast(function, ctypes.c_void_p)
    ctypes.CDLL("libc.so.6").dladdr(address, ctypes.byref(info))
    maps = [line.split()[-1] for line in open("/proc/self/maps") if "tarrow-zlib" in line]
    return os.path.basename(info.dli_fname.decode()), sorted(set(os.path.basename(m) for m in maps))


def digest(data):
    return "%d:%s" % (len(data), hashlib.sha256(data).hexdigest()[:16])


def error_text(call):
    try:
        return "ok " + digest(call())
    except zlib.error as e:
        return "zlib.error " + str(e)
    except (OSError, EOFError) as e:
        return type(e).__name__ + " " + str(e)


def pieces(stream, wbits, in_size, max_length=0, zdict=None):
    """A decompressobj fed in pieces, as a streaming reader does."""
    d = zlib.decompressobj(wbits, zdict=zdict) if zdict else zlib.decompressobj(wbits)
    out = []
    try:
        for at in range(0, len(stream), in_size):
            chunk = stream[at:at + in_size]
            while chunk:
                out.append(d.decompress(chunk, max_length))
                chunk = d.unconsumed_tail
                if d.eof:
                    break
            if d.eof:
                break
        out.append(d.flush())
        result = "ok"
    except zlib.error as e:
        result = "zlib.error " + str(e)
    return "%s %s eof=%s unused=%s tail=%d" % (result, digest(b"".join(out)), d.eof,
                                               digest(d.unused_data), len(d.unconsumed_tail))


def streams(rng, data):
    """Each format, levels, a dictionary, and the stream followed by more bytes."""
    yield "zlib", 15, zlib.compress(data, 6), None
    yield "zlib9", 15, zlib.compress(data, 9), None
    for wbits, name in ((-15, "raw"), (31, "gzip"), (-9, "raw9"), (25, "gzip9")):
        c = zlib.compressobj(rng.randrange(10), zlib.DEFLATED, wbits)
        yield name, wbits, c.compress(data) + c.flush(), None
    c = zlib.compressobj(6, zlib.DEFLATED, 15, zdict=data[:300])
    yield "dict", 15, c.compress(data) + c.flush(), data[:300]
    yield "trailing", 15, zlib.compress(data) + b"after the stream", None
    yield "auto", 47, gzip.compress(data) + b"\x1f\x8b", None


def check_stream(name, wbits, stream, zdict, out):
    out.append("%s decompress %s" % (name, error_text(lambda: zlib.decompress(stream, wbits)) if zdict is None
                                     else "dict"))
    for in_size in (1, 7, 16384, 1 << 30):
        for max_length in (0, 1, 4096):
            if in_size == 1 and len(stream) > 20000:
                continue
            out.append("%s pieces %d/%d %s" % (name, in_size, max_length,
                                               pieces(stream, wbits, in_size, max_length, zdict)))


def damaged(rng, data, out):
    base = zlib.compress(data)
    for i in range(40):
        s = bytearray(base)
        how = i % 3
        if how == 0:
            s[rng.randrange(len(s))] ^= 1 << rng.randrange(8)
        elif how == 1:
            s[rng.randrange(len(s))] = rng.randrange(256)
        else:
            del s[rng.randrange(len(s)):]
        s = bytes(s)
        out.append("damaged %d %s | %s" % (i, error_text(lambda: zlib.decompress(s)), pieces(s, 15, 333)))
    for bad in (b"", b"x", b"\x78\x9c", b"\x78\x00", b"\x1f\x8b\x08\x00", b"\x03\x00", b"\xff" * 10):
        out.append("bad %r %s | %s" % (bad, error_text(lambda: zlib.decompress(bad)),
                                       error_text(lambda: zlib.decompress(bad, -15))))


def gzip_module(rng, data, out):
    member = gzip.compress(data, mtime=1)
    two = member + gzip.compress(data[:1000], mtime=2)
    out.append("gzip.decompress %s" % error_text(lambda: gzip.decompress(two)))
    out.append("gzip.open %s" % error_text(lambda: gzip.GzipFile(fileobj=io.BytesIO(two)).read()))
    f = gzip.GzipFile(fileobj=io.BytesIO(member))
    parts = []
    while True:
        piece = f.read(rng.randrange(1, 5000))
        if not piece:
            break
        parts.append(piece)
    out.append("gzip.read pieces %s" % digest(b"".join(parts)))
    out.append("gzip cut %s" % error_text(lambda: gzip.decompress(member[:-3])))
    bad = bytearray(member)
    bad[-8] ^= 1
    out.append("gzip crc %s" % error_text(lambda: gzip.decompress(bytes(bad))))


def corpus(folder, out):
    """Each *.zz file whole and in pieces; MANIFEST.tsv's SHA-256 of the data
    where it has one."""
    expected = {}
    manifest = os.path.join(folder, "MANIFEST.tsv")
    if os.path.exists(manifest):
        for line in open(manifest).read().splitlines()[1:]:
            fields = line.split("\t")
            expected[fields[0]] = fields[3]
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".zz"):
            continue
        stream = open(os.path.join(folder, name), "rb").read()
        plain = zlib.decompress(stream)
        if name in expected and hashlib.sha256(plain).hexdigest() != expected[name]:
            out.append("corpus %s: not the data of MANIFEST.tsv" % name)
        out.append("corpus %s decompress %s" % (name, error_text(lambda: zlib.decompress(stream))))
        out.append("corpus %s pieces %s" % (name, pieces(stream, 15, 16384)))
        member = gzip.compress(plain[:1 << 20], mtime=1)
        out.append("corpus %s gzip.open %s" % (name, error_text(
            lambda: gzip.GzipFile(fileobj=io.BytesIO(member)).read())))


def main():
    rng = random.Random(32)
    home, maps = inflate_home()
    print("inflate from %s; mapped: %s" % (home, " ".join(maps) or "none"))
    out = []
    words = [b"inflate ", b"window ", b"block ", b"\n", b"the ", b"length "]
    for size in (0, 1, 300, 70000, 300000):
        data = bytearray()
        while len(data) < size:
            data += rng.choice(words) if rng.random() < 0.8 else bytes([rng.randrange(256)])
        data = bytes(data[:size])
        for name, wbits, stream, zdict in streams(rng, data):
            check_stream("%d %s" % (size, name), wbits, stream, zdict, out)
        if size == 70000:
            damaged(rng, data, out)
            gzip_module(rng, data, out)
    if len(sys.argv) > 1 and sys.argv[1]:
        corpus(sys.argv[1], out)
    print("\n".join(out))


main()
