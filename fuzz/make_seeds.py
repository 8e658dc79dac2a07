#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets.

Usage: make_seeds.py OUTDIR   (writes OUTDIR/inflate/, OUTDIR/hufbuild/, OUTDIR/api/,
                               OUTDIR/parallel/)

fuzz-inflate seeds: small zlib streams of every block type and zlib strategy,
two streams in one input (the target decodes a second stream from the offset
named by the last two bytes), and hand-built streams that are invalid in each
way the decoder tells apart. fuzz-hufbuild seeds: the code lengths of the fixed
codes and a few complete, incomplete and over-subscribed codes for each caller. fuzz-api seeds: a choice byte (format, verification, output room)
before the compressed seeds as raw DEFLATE, zlib and gzip with several header
fields, and a few cut or damaged.
Needs only Python 3 and its zlib module.
"""
import os
import struct
import sys
import zlib


class Bits:
    """Little-endian bit writer as DEFLATE packs its fields."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def huff(self, code, length):
        """A Huffman code word, first (most significant) bit first."""
        for i in range(length - 1, -1, -1):
            self.put((code >> i) & 1, 1)

    def align(self):
        if self.n:
            self.put(0, 8 - self.n)

    def data(self):
        self.align()
        return bytes(self.out)


def canonical(lengths):
    """Canonical code words of RFC 1951, section 3.2.2: symbol -> (code, length)."""
    count = [0] * 17
    for length in lengths:
        count[length] += 1
    count[0] = 0
    code, nxt = 0, [0] * 17
    for length in range(1, 17):
        code = (code + count[length - 1]) << 1
        nxt[length] = code
    codes = {}
    for sym, length in enumerate(lengths):
        if length:
            codes[sym] = (nxt[length], length)
            nxt[length] += 1
    return codes


def fixed_lit(sym):
    if sym < 144:
        return 0x30 + sym, 8
    if sym < 256:
        return 0x190 + sym - 144, 9
    if sym < 280:
        return sym - 256, 7
    return 0xC0 + sym - 280, 8


def zlib_wrap(deflate, payload=b"", trailer=True):
    out = b"\x78\x01" + deflate
    return out + struct.pack(">I", zlib.adler32(payload)) if trailer else out


def dynamic_header(bits, lit_lengths, dist_lengths, final=1):
    """A dynamic block header whose code-length code gives each of 0..15 four bits."""
    bits.put(final, 1)
    bits.put(2, 2)
    bits.put(len(lit_lengths) - 257, 5)
    bits.put(len(dist_lengths) - 1, 5)
    bits.put(15, 4)  # all 19 code-length code lengths follow
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    for sym in order:
        bits.put(0 if sym >= 16 else 4, 3)
    for length in list(lit_lengths) + list(dist_lengths):
        bits.huff(length, 4)  # symbol i has code word i


def lengths_for(symbols, n, length):
    lengths = [0] * n
    for sym in symbols:
        lengths[sym] = length
    return lengths


def compressed_seeds():
    text = b"".join(b"line %d: the quick brown fox jumps over the lazy dog\n" % i
                    for i in range(60))
    samples = {
        "empty": b"",
        "abc": b"abc",
        "text": text,
        "zeros": bytes(6000),
        "noise": bytes((i * 197 + (i >> 3) * 31) & 0xFF for i in range(700)),
        "runs": b"".join(bytes([i % 7]) * (i % 40 + 1) for i in range(200)),
    }
    strategies = {
        "default": zlib.Z_DEFAULT_STRATEGY,
        "filtered": zlib.Z_FILTERED,
        "huffman": zlib.Z_HUFFMAN_ONLY,
        "rle": zlib.Z_RLE,
        "fixed": zlib.Z_FIXED,
    }
    seeds = {}
    for name, data in samples.items():
        for level in (0, 1, 6, 9):
            for sname, strategy in strategies.items():
                c = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy)
                seeds[f"{name}-l{level}-{sname}"] = c.compress(data) + c.flush()
    # Several blocks in one stream: flush points end a block (and add an empty
    # stored one); a full flush also forgets the window.
    c = zlib.compressobj(6)
    parts = [c.compress(text[:900]), c.flush(zlib.Z_SYNC_FLUSH), c.compress(bytes(3000)),
             c.flush(zlib.Z_FULL_FLUSH), c.compress(text), c.flush()]
    seeds["multi-block"] = b"".join(parts)
    # A window of a small size (CINFO 1) and a match reaching back across
    # the window's wrap.
    c = zlib.compressobj(9, zlib.DEFLATED, 9)
    seeds["small-window"] = c.compress(text) + c.flush()
    c = zlib.compressobj(9)
    wrap = text[:400] + bytes(33000) + text[:400]
    seeds["window-wrap"] = c.compress(wrap) + c.flush()
    return seeds


def hand_built_seeds():
    seeds = {
        "hdr-empty": b"",
        "hdr-one-byte": b"\x78",
        "hdr-method": b"\x79\x9c",
        "hdr-dict": b"\x78\xbb",
        "hdr-dict-bad-check": b"\x78\x20",
        "hdr-check": b"\x78\x9d",
        "hdr-cinfo15": b"\xf8\x00\x03\x00",
        "hdr-cinfo0": b"\x08\x1d\x03\x00",
        "hdr-only": b"\x78\x9c",
        "stored-abc-no-trailer": b"\x78\x01\x01\x03\x00\xfc\xffabc",
        "stored-nlen": b"\x78\x01\x01\x03\x00\xfd\xffabc",
        "stored-empty": zlib_wrap(b"\x01\x00\x00\xff\xff"),
        "type3-after-stored": b"\x78\x01\x00\x03\x00\xfc\xffabc\x07",
        "fixed-eob": b"\x78\x01\x03\x00",
    }

    # Fixed block with symbol 286, and with distance code 30.
    for name, tail in (("fixed-sym286", (286, None)), ("fixed-dist30", (257, 30))):
        b = Bits()
        b.put(1, 1)
        b.put(1, 2)
        b.huff(*fixed_lit(ord("a")))
        b.huff(*fixed_lit(tail[0]))
        if tail[1] is not None:
            b.huff(tail[1], 5)
        b.huff(*fixed_lit(256))
        seeds[name] = zlib_wrap(b.data(), b"a", trailer=False)

    # Fixed block: "a" then a match of 258 at distance 1, then one too far back.
    b = Bits()
    b.put(1, 1)
    b.put(1, 2)
    b.huff(*fixed_lit(ord("a")))
    b.huff(*fixed_lit(285))
    b.huff(0, 5)
    b.huff(*fixed_lit(257))
    b.huff(29, 5)
    b.put(8191, 13)  # distance 32,768
    b.huff(*fixed_lit(256))
    seeds["fixed-too-far"] = zlib_wrap(b.data(), b"a" * 262)

    def dynamic(name, lit_symbols, dist_lengths, body, lit_length=2, nl=257):
        lit = lengths_for(lit_symbols, nl, lit_length)
        b = Bits()
        dynamic_header(b, lit, dist_lengths)
        codes = canonical(lit)
        dcodes = canonical(dist_lengths)
        payload = bytearray()
        for item in body:
            if isinstance(item, tuple):  # (length symbol, distance code)
                b.huff(*codes[item[0]])
                b.huff(*dcodes[item[1]])
                payload += payload[-1:] * 3
            else:
                b.huff(*codes[item])
                payload.append(item)
        b.huff(*codes[256])
        seeds[name] = zlib_wrap(b.data(), bytes(payload))

    a, c = ord("a"), ord("c")
    # Literals only, no distance code at all (accepted: nl is 257).
    dynamic("dyn-literals", [a, a + 1, c, 256], [0], [a, a + 1, c])
    # A length code but no distance code: zlib decodes it, the Inflater stops.
    dynamic("dyn-no-distances", [a, a + 1, 256, 257], [0], [a, a + 1], nl=258)
    # A length and a one-bit distance code.
    dynamic("dyn-match", [a, a + 1, 256, 257], [1], [a, (257, 0)], nl=258)
    # Incomplete literal/length code: refused by both.
    dynamic("dyn-incomplete", [a, 256, 257], [1], [a], nl=258)
    # HLIT 30: refused after the 14 header bits.
    b = Bits()
    b.put(1, 1)
    b.put(2, 2)
    b.put(30, 5)
    b.put(0, 5)
    b.put(0, 4)
    seeds["dyn-hlit30"] = zlib_wrap(b.data(), trailer=False)
    # A code-length code of a single one-bit code (symbol 0): the Inflater
    # accepts it, zlib does not.
    b = Bits()
    b.put(1, 1)
    b.put(2, 2)
    b.put(0, 5)
    b.put(0, 5)
    b.put(0, 4)
    for sym in (16, 17, 18, 0):
        b.put(1 if sym == 0 else 0, 3)
    b.put(0, 8)
    seeds["dyn-single-cl-code"] = zlib_wrap(b.data(), trailer=False)

    # Two streams in one input, the second named by the last two bytes.
    first = zlib.compress(b"first stream, fixed codes " * 8, 9)
    second = zlib.compress(b"second stream " * 40, 1)
    seeds["two-streams"] = first + second + struct.pack("<H", len(first))
    stored = zlib.compress(b"stored then fixed", 0)
    seeds["two-streams-reuse"] = stored + first + struct.pack("<H", len(stored))
    return seeds


def hufbuild_seeds():
    def pack(caller, count_byte, lengths):
        out = bytearray([caller, count_byte])
        for i in range(0, len(lengths), 2):
            lo = lengths[i]
            hi = lengths[i + 1] if i + 1 < len(lengths) else 0
            out.append(lo | hi << 4)
        return bytes(out)

    fixed = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
    seeds = {
        "fixed-lit": pack(0, 0, fixed),
        "fixed-dist": pack(1, 0, [5] * 30),
        "cl-complete": pack(2, 0, [4] * 16 + [0, 0, 0]),
        "cl-single": pack(2, 0, [1]),
        "cl-oversubscribed": pack(2, 0, [1, 1, 1]),
        "lit-eob-short": pack(3, 31, [2, 3, 3] + [0] * 253 + [1]),
        "lit-deep": pack(3, 29, [i % 15 + 1 for i in range(286)]),
        "dist-chain": pack(4, 16, list(range(1, 16)) + [15, 15]),
        "dist-incomplete": pack(4, 1, [6, 7]),
        "dist-none": pack(4, 5, [0] * 6),
    }
    return seeds


API_RAW, API_ZLIB, API_GZIP = 0, 1, 2
API_VERIFY_OFF = 0x04
API_ROOM_SHIFT = 3  # room 0: enough for the whole output


def gzip_header(flags):
    """A gzip header with the fields that flags name (FHCRC over the rest)."""
    h = bytearray(b"\x1f\x8b\x08" + bytes([flags]) + b"\x00\x00\x00\x00\x00\x03")
    if flags & 0x04:
        h += struct.pack("<H", 6) + b"AB\x02\x00xy"
    if flags & 0x08:
        h += b"name.txt\x00"
    if flags & 0x10:
        h += b"a comment\x00"
    if flags & 0x02:
        h += struct.pack("<H", zlib.crc32(bytes(h)) & 0xFFFF)
    return bytes(h)


def api_seeds():
    """The Inflater's seeds as raw DEFLATE and zlib, and those that zlib
    decodes as gzip too."""
    seeds = {}
    for name, stream in hand_built_seeds().items():
        seeds[f"{name}.raw"] = bytes([API_RAW]) + stream[2:]
        seeds[f"{name}.zlib"] = bytes([API_ZLIB]) + stream
    for i, (name, stream) in enumerate(sorted(compressed_seeds().items())):
        if "-l" in name and "-l0-" not in name and "-l6-" not in name:
            continue  # the other levels add little here
        data = zlib.decompress(stream)
        raw = stream[2:-4]
        flags = (0, 0x02, 0x04 | 0x08, 0x01 | 0x02 | 0x04 | 0x08 | 0x10)[i % 4]
        member = gzip_header(flags) + raw + struct.pack("<II", zlib.crc32(data), len(data))
        seeds[f"{name}.raw"] = bytes([API_RAW]) + raw
        seeds[f"{name}.zlib"] = bytes([API_ZLIB]) + stream
        seeds[f"{name}.gzip"] = bytes([API_GZIP]) + member
        room = (i % 31 + 1) << API_ROOM_SHIFT
        seeds[f"{name}.gzip-room"] = bytes([API_GZIP | room]) + member
        if len(member) > 12:
            seeds[f"{name}.gzip-cut"] = bytes([API_GZIP]) + member[:-3]
            bad = bytearray(member)
            bad[-5] ^= 0x10
            seeds[f"{name}.gzip-crc"] = bytes([API_GZIP | API_VERIFY_OFF * (i % 2)]) + bytes(bad)
    return seeds


def parallel_seeds():
    """fuzz-parallel seeds: three control bytes (format and threads, chunk
    size, sink stop) before streams of 2 to 16 KiB that span several chunks:
    each zlib strategy, sync flushes every 100 bytes, a gzip file inside
    stored blocks, gzip members in a row, and a cut and a damaged copy."""
    state = 2463534242

    def rand():
        nonlocal state
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        return state

    words = (b"window block stream the code length of a distance literal table "
             b"match header chunk start bit offset symbol marker thread end").split()
    text = b" ".join(words[rand() % len(words)] + b"%d" % (rand() % 1000)
                     for _ in range(5000))[:30000]
    noise = bytes(rand() & 0xFF for _ in range(12000))
    seeds = {}

    def add(name, fmt, stream, threads, chunk_kib, stop=0):
        seeds[name] = bytes([fmt | (threads - 1) << 2, chunk_kib - 1, stop]) + stream[:16384]

    def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15):
        c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, strategy)
        return c.compress(data) + c.flush()

    for i, (sname, level, strategy) in enumerate([
            ("default", 6, zlib.Z_DEFAULT_STRATEGY), ("level1", 1, zlib.Z_DEFAULT_STRATEGY),
            ("stored", 0, zlib.Z_DEFAULT_STRATEGY), ("fixed", 9, zlib.Z_FIXED),
            ("huffman", 6, zlib.Z_HUFFMAN_ONLY), ("rle", 6, zlib.Z_RLE)]):
        # Stored, Huffman-only and RLE streams of all the text exceed 16 KiB.
        whole = level and strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED)
        data = text if whole else text[:14000]
        add(f"{sname}.zlib", API_ZLIB, deflate(data, level, strategy), 1 + i % 8, 1 + i % 3)
        add(f"{sname}.raw", API_RAW, deflate(data, level, strategy, -15), 4, 2)
        add(f"{sname}.gzip", API_GZIP, deflate(data, level, strategy, 31), 8, 1, stop=i * 3)
    c = zlib.compressobj(6, zlib.DEFLATED, 31)
    flushed = b"".join(c.compress(text[i:i + 100]) + c.flush(zlib.Z_SYNC_FLUSH)
                       for i in range(0, 20000, 100)) + c.flush()
    add("sync-flush.gzip", API_GZIP, flushed, 3, 1)
    inner = deflate(text + noise, 6, zlib.Z_DEFAULT_STRATEGY, 31)
    add("gzip-in-stored.zlib", API_ZLIB, deflate(inner[:15000], 0), 5, 1)
    members = b"".join(deflate(text[i:i + 2500], 1 + i % 9, zlib.Z_DEFAULT_STRATEGY, 31)
                       for i in range(0, 40000, 2500))
    add("members.gzip", API_GZIP, members, 6, 1)
    add("members-cut.gzip", API_GZIP, members[:len(members) // 2], 2, 1)
    bad = bytearray(members)
    bad[len(bad) // 3] ^= 0x20
    add("members-damaged.gzip", API_GZIP, bytes(bad), 7, 2)
    add("noise-stored.raw", API_RAW, deflate(noise, 6, zlib.Z_DEFAULT_STRATEGY, -15), 4, 1)
    add("zeros.zlib", API_ZLIB, deflate(bytes(4 << 20), 9), 2, 1, stop=200)
    return seeds


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    write(os.path.join(out, "inflate"), {**compressed_seeds(), **hand_built_seeds()})
    write(os.path.join(out, "hufbuild"), hufbuild_seeds())
    write(os.path.join(out, "api"), api_seeds())
    write(os.path.join(out, "parallel"), parallel_seeds())


if __name__ == "__main__":
    main()
