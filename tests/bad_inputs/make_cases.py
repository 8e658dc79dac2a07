#!/usr/bin/env python3
"""Writes bad_inputs.txt, the command-line cases of invalid zlib streams.

Usage: make_cases.py > bad_inputs.txt

Each stream is built bit by bit below, with the answer it must get: the error
message (or none, for a quiet stop) and the inflated size. Most streams start
with a block that decodes to 1,033 bytes, so that a stop keeps exactly the one
whole 1,024-byte batch before it. Where zlib gives the same verdict for its
own reason, the script checks it with Python's zlib, so that a case cannot
pass for a reason other than the one it names.
"""
import struct
import zlib

EOF_ = "EOF"
NLEN = "zip_inflate_stored: n != (~zip_bit_buf) & 0xffff"
QUIET = None  # the decode ends without an error line


class Bits:
    """Little-endian bit writer as DEFLATE packs its fields."""

    def __init__(self):
        self.bits = []

    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count)]
        return self

    def code(self, word, length):
        """A Huffman code word, first (most significant) bit first."""
        self.bits += [(word >> i) & 1 for i in range(length - 1, -1, -1)]
        return self

    def align(self):
        self.bits += [0] * (-len(self.bits) % 8)
        return self

    def data(self):
        padded = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(sum(b << i for i, b in enumerate(padded[k:k + 8]))
                     for k in range(0, len(padded), 8))


def fixed(bits, sym):
    """A fixed-code literal/length symbol."""
    if sym < 144:
        return bits.code(0x30 + sym, 8)
    if sym < 256:
        return bits.code(0x190 + sym - 144, 9)
    if sym < 280:
        return bits.code(sym - 256, 7)
    return bits.code(0xC0 + sym - 280, 8)


def thousand(final):
    """A fixed block of 1,033 bytes: one literal and four matches of 258 at
    distance 1, 64 bits in all; no end-of-block code yet."""
    b = Bits().put(final, 1).put(1, 2)
    fixed(b, 0x90)  # a nine-bit literal, so that the block fills 8 bytes
    for _ in range(4):
        fixed(b, 285).code(0, 5)
    return b


def then_eob():
    """The 1,033-byte block, not final and ended: 71 bits."""
    b = thousand(0)
    return fixed(b, 256)


def canonical(lengths):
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


ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def dyn_start(b, hlit, hdist, hclen, final=1):
    return b.put(final, 1).put(2, 2).put(hlit, 5).put(hdist, 5).put(hclen, 4)


def dyn_block(b, lit, dist):
    """A dynamic block header for these code lengths. Its code-length code
    gives 0, 1, 2 and 18 two bits each; zeros go in runs of 18 where they can."""
    dyn_start(b, len(lit) - 257, len(dist) - 1, 14)  # 18 code-length code lengths
    cl = {0: 2, 1: 2, 2: 2, 18: 2}
    for sym in ORDER[:18]:
        b.put(cl.get(sym, 0), 3)
    codes = canonical([cl.get(s, 0) for s in range(19)])
    seq = list(lit) + list(dist)
    i = 0
    while i < len(seq):
        run = 0
        while i + run < len(seq) and seq[i + run] == 0 and run < 138:
            run += 1
        if run >= 11:
            b.code(*codes[18]).put(run - 11, 7)
            i += run
        else:
            assert seq[i] in (0, 1, 2)
            b.code(*codes[seq[i]])
            i += 1
    return canonical(lit), canonical(dist)


def lengths(n, given):
    out = [0] * n
    for sym, length in given.items():
        out[sym] = length
    return out


def zlib_stream(deflate, payload=None):
    out = b"\x78\x01" + deflate
    return out if payload is None else out + struct.pack(">I", zlib.adler32(payload))


A, B = ord("a"), ord("b")
cases = []  # (name, comment, data, message, inflated size, zlib's message or None)


def case(name, comment, data, message, size, zlib_says=None):
    cases.append((name, comment, data, message, size, zlib_says))


def main():
    # The four header errors, in the order they are tested.
    case("hdr-eof", "one byte: FLG is missing", b"\x78", EOF_, 0)
    case("hdr-method", "CM 9", b"\x79\x9c", "Unsupported compression.", 0)
    case("hdr-dict", "FDICT set, FCHECK right", b"\x78\xbb", "DICT", 0)
    case("hdr-check", "FCHECK wrong", b"\x78\x9d", "FCHECK", 0)

    # "EOF" at each read point. The 1,033-byte block before it leaves one
    # whole batch; the 9 bytes of the second batch are lost.
    case("eof-block-header", "1 bit left after the first block: BTYPE is cut",
         zlib_stream(then_eob().data()), EOF_, 1024)
    stored = then_eob().put(1, 1).put(0, 2).align()
    case("eof-len", "stored block: one byte of LEN",
         zlib_stream(stored.data() + b"\x03"), EOF_, 1024)
    case("eof-nlen", "stored block: one byte of NLEN",
         zlib_stream(stored.data() + b"\x03\x00\xfc"), EOF_, 1024)
    case("eof-stored-byte", "stored block of 3 bytes, 2 given",
         zlib_stream(stored.data() + b"\x03\x00\xfc\xffab"), EOF_, 1024)
    hdr = dyn_start(then_eob(), 0, 0, 0)  # ends at bit 88, a byte boundary
    case("eof-cl-lengths", "dynamic header ends before the code-length code lengths",
         zlib_stream(hdr.data()), EOF_, 1024)
    cl4 = dyn_start(then_eob(), 0, 0, 0).put(2, 3).put(2, 3).put(2, 3).put(2, 3)
    # Code-length code: 0 -> 00, 16 -> 01, 17 -> 10, 18 -> 11; 4 bits follow.
    case("eof-cl-code", "two code-length codes (0, 0), then the input ends",
         zlib_stream(cl4.data()), EOF_, 1024)
    run = dyn_start(then_eob(), 0, 0, 0).put(2, 3).put(2, 3).put(2, 3).put(2, 3).code(3, 2)
    case("eof-run-extra", "symbol 18 with 2 of its 7 extra bits",
         zlib_stream(run.data()), EOF_, 1024)
    case("eof-lit-first", "input ends where a literal/length code starts",
         zlib_stream(thousand(1).data()), EOF_, 1024)
    case("eof-lit-sub", "first 7 bits of a 9-bit literal, 1 of the 2 sub-table bits",
         zlib_stream(thousand(1).code(0x7F, 7).put(0, 1).data()), EOF_, 1024)
    case("eof-length-extra", "length symbol 273 with 1 of its 3 extra bits",
         zlib_stream(fixed(thousand(1), 273).put(0, 1).data()), EOF_, 1024)
    case("eof-distance", "length symbol 257, 1 bit of the 5-bit distance code",
         zlib_stream(fixed(thousand(1), 257).put(0, 1).data()), EOF_, 1024)
    case("eof-distance-extra", "distance code 29 with 4 of its 13 extra bits",
         zlib_stream(fixed(thousand(1), 257).code(29, 5).put(0, 4).data()), EOF_, 1024)

    # Raised and quiet stops of the block layer and the code decoder.
    case("nlen-mismatch", "stored block with NLEN FD FF for LEN 3",
         zlib_stream(stored.data() + b"\x03\x00\xfd\xffabc"), NLEN, 1024,
         "invalid stored block lengths")
    case("block-type-3", "final block of the reserved type 3",
         zlib_stream(then_eob().put(1, 1).put(3, 2).data()), QUIET, 1024,
         "invalid block type")
    case("invalid-lit-code", "fixed literal/length symbol 286",
         zlib_stream(fixed(thousand(1), 286).data()), QUIET, 1024,
         "invalid literal/length code")
    case("invalid-dist-code", "fixed distance code 30",
         zlib_stream(fixed(thousand(1), 257).code(30, 5).data()), QUIET, 1024,
         "invalid distance code")

    # Each rejection of a dynamic block header: a quiet stop.
    case("dyn-hlit-287", "HLIT 30: 287 literal/length codes",
         zlib_stream(dyn_start(then_eob(), 30, 0, 0).data()), QUIET, 1024,
         "too many length or distance symbols")
    case("dyn-hdist-31", "HDIST 30: 31 distance codes",
         zlib_stream(dyn_start(then_eob(), 0, 30, 0).data()), QUIET, 1024,
         "too many length or distance symbols")

    def cl_case(name, comment, cl_lengths, zlib_says):
        b = dyn_start(then_eob(), 0, 0, 0)
        for length in cl_lengths:
            b.put(length, 3)
        case(name, comment, zlib_stream(b.data()), QUIET, 1024, zlib_says)

    cl_case("dyn-cl-oversubscribed", "code-length code 16, 17, 18 of one bit each",
            [1, 1, 1, 0], "invalid code lengths set")
    cl_case("dyn-cl-incomplete", "code-length code 16, 17, 18 of two bits each",
            [2, 2, 2, 0], "invalid code lengths set")
    cl_case("dyn-cl-empty", "code-length code without any code", [0, 0, 0, 0], None)

    b = dyn_start(then_eob(), 0, 0, 0).put(2, 3).put(2, 3).put(2, 3).put(2, 3)
    b.code(3, 2).put(127, 7).code(3, 2).put(127, 7)  # 138 zeros twice: 276 > 258
    case("dyn-run-overflow", "two runs of 138 zeros for 258 lengths",
         zlib_stream(b.data()), QUIET, 1024, "invalid bit length repeat")

    two_ab = {A: 2, B: 2, 256: 2, 257: 2}

    def header_case(name, comment, lit, dist, zlib_says):
        b = then_eob()
        dyn_block(b, lit, dist)
        case(name, comment, zlib_stream(b.data()), QUIET, 1024, zlib_says)

    header_case("dyn-lit-incomplete", "literal/length lengths 2, 2, 2",
                lengths(258, {A: 2, 256: 2, 257: 2}), [1], "invalid literal/lengths set")
    header_case("dyn-lit-oversubscribed", "literal/length lengths 1, 1, 1",
                lengths(258, {A: 1, 256: 1, 257: 1}), [1], "invalid literal/lengths set")
    header_case("dyn-lit-empty", "every literal/length length 0",
                lengths(257, {}), [1], "invalid code -- missing end-of-block")
    header_case("dyn-dist-incomplete", "one distance code of two bits",
                lengths(258, two_ab), [2, 0], "invalid distances set")
    header_case("dyn-dist-oversubscribed", "distance lengths 1, 1, 1",
                lengths(258, two_ab), [1, 1, 1], "invalid distances set")

    # zlib accepts a length code without distance codes; the decoder does
    # not, and stops quietly at the header.
    b = then_eob()
    lit, _ = dyn_block(b, lengths(258, two_ab), [0])
    b.code(*lit[A]).code(*lit[B]).code(*lit[256])
    payload = bytes([0x90]) * 1033 + b"ab"
    case("dyn-no-distance", "HLIT 1 and every distance length 0 (zlib decodes it)",
         zlib_stream(b.data(), payload), QUIET, 1024)

    # Streams that decode in full although they are not well-formed zlib.
    b = then_eob()
    lit, _ = dyn_block(b, lengths(257, {A: 2, B: 2, ord("c"): 2, 256: 2}), [0])
    for ch in b"abc":
        b.code(*lit[ch])
    b.code(*lit[256])
    case("dyn-literals", "control: literals only, no distance code (accepted)",
         zlib_stream(b.data(), bytes([0x90]) * 1033 + b"abc"), None, 1036)

    b = Bits().put(1, 1).put(1, 2)
    fixed(b, A)
    fixed(b, 256)
    case("trailing-garbage", "4 bytes after the Adler-32 trailer",
         zlib_stream(b.data(), b"a") + b"\xde\xad\xbe\xef", None, 1)
    b = Bits().put(1, 1).put(1, 2)
    for _ in range(6):
        fixed(b, 0x90)
    fixed(b, 256)  # ends on the last bit of the last byte
    assert len(b.bits) == 64
    case("no-trailer", "no Adler-32; the end-of-block code ends on the input's last bit",
         zlib_stream(b.data()), None, 6)

    print_table()


def print_table():
    print("# Command-line cases of invalid zlib streams, run by tests/tool/run_cli_cases.")
    print("# Written by make_cases.py, which builds each stream and says why it")
    print("# fails; edit that script, not this file.")
    print("#")
    print("# name | tags | args | input | exit | stdout")
    for name, comment, data, message, size, zlib_says in cases:
        if zlib_says is not None:
            try:
                zlib.decompress(data)
                raise SystemExit(f"{name}: zlib accepts it")
            except zlib.error as e:
                assert zlib_says in str(e), f"{name}: zlib says {e}"
        if name in ("dyn-no-distance", "dyn-literals", "trailing-garbage"):
            assert len(zlib.decompressobj().decompress(data)) == (1035 if name ==
                                                                   "dyn-no-distance" else size)
        lines = [f"Deflated size: {len(data)}"]
        if message:
            lines.append(f"ERROR: {message}")
        lines += [f"Inflated size: {size}", "Time: <ms> ms"]
        hexes = " ".join(f"{x:02X}" for x in data)
        print(f"# {comment}")
        print(f"{name} | - | input | hex {hexes} | 0 | " + "\\n".join(lines))

if __name__ == "__main__":
    main()
