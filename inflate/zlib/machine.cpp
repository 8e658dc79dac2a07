// The machine's loop, block headers, stored blocks and the trailer.
#include "inflate/zlib/machine.h"

#include <algorithm>
#include <cstring>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/core/tables.h"
#include "inflate/zlib/read_ahead.h"

namespace tarrow::zc {

namespace {

void byte_boundary(BitReader& in) { in.drop(in.bits & 7); }

Go block_type(State& s, Call& c) {
  BitReader& in = c.in;
  if (s.last) {
    byte_boundary(in);
    s.mode = Mode::kCheck;
    return Go::kOn;
  }
  if (!in.need(3)) return Go::kLeave;
  s.last = in.take(1) != 0;
  switch (in.peek(2)) {
    case 0:
      s.mode = Mode::kStored;
      break;
    case 1:
      s.lit_code = &fixed_literal_code();
      s.dist_code = &fixed_distance_code();
      s.fixed_block = true;
      s.fast_built = false;
      s.fast_refused = false;
      s.mode = Mode::kLenStart;
      if (c.flush == Z_TREES) {
        in.drop(2);
        return Go::kLeave;
      }
      break;
    case 2:
      s.mode = Mode::kTable;
      break;
    default:
      fail(s, "invalid block type");
  }
  in.drop(2);
  return Go::kOn;
}

Go stored_header(State& s, Call& c) {
  BitReader& in = c.in;
  byte_boundary(in);
  if (!in.need(32)) return Go::kLeave;
  if ((in.hold & 0xFFFF) != ((in.hold >> 16) ^ 0xFFFF)) return fail(s, "invalid stored block lengths");
  s.length = static_cast<std::uint32_t>(in.hold & 0xFFFF);
  in.hold = 0;
  in.bits = 0;
  s.mode = Mode::kCopyStart;
  return c.flush == Z_TREES ? Go::kLeave : Go::kOn;
}

Go stored_copy(State& s, Call& c) {
  if (s.length == 0) {
    s.mode = Mode::kType;
    return Go::kOn;
  }
  if (c.in.have == 0) {
    c.in.starved = true;
    return Go::kLeave;
  }
  const std::size_t n = std::min<std::size_t>({s.length, c.in.have, c.left});
  if (n == 0) return Go::kLeave;
  std::memcpy(c.put, c.in.next, n);
  c.in.next += n;
  c.in.have -= n;
  c.put += n;
  c.left -= n;
  s.length -= static_cast<std::uint32_t>(n);
  // The checksum reads the copy while it is in the cache.
  if ((s.wrap & kWrapCheck) != 0) account(s, c);
  return Go::kOn;
}

Go table_counts(State& s, Call& c) {
  BitReader& in = c.in;
  count_codes(s);  // before the lengths it counts are overwritten
  if (!in.need(14)) return Go::kLeave;
  s.nlen = in.take(5) + 257;
  s.ndist = in.take(5) + 1;
  s.ncode = in.take(4) + 4;
  if (s.nlen > 286 || s.ndist > 30) return fail(s, "too many length or distance symbols");
  s.have = 0;
  s.mode = Mode::kLenLens;
  return Go::kOn;
}

Go code_length_lengths(State& s, Call& c) {
  BitReader& in = c.in;
  while (s.have < s.ncode) {
    if (!in.need(3)) return Go::kLeave;
    s.lens[zip_code_length_order[s.have++]] = static_cast<std::uint8_t>(in.take(3));
  }
  while (s.have < 19) s.lens[zip_code_length_order[s.have++]] = 0;
  s.codes_used = 0;
  s.codes_pending = CodesPending::kNone;
  if (!s.lit_own.build(s.lens, 19, CodeKind::kCodeLengths)) return fail(s, "invalid code lengths set");
  s.codes_used = zlib_table_entries(s.lens, 19, 7);
  s.have = 0;
  s.mode = Mode::kCodeLens;
  return Go::kOn;
}

// The repeat symbols 16, 17 and 18: their count's extra bits and least
// value.
constexpr std::uint32_t kRepeatBits[3] = {2, 3, 7};
constexpr std::uint32_t kRepeatBase[3] = {3, 3, 11};

// A length takes at most 14 bits: a code of 7 bits and 7 extra bits.
constexpr std::uint32_t kLengthBits = 14;

// The code lengths while the input surely holds the next one, with the
// bit buffer topped up a word at a time: most of a header in one go. It
// stops before an invalid repeat, where code_lengths fails as zlib does.
void lengths_loop(State& s, Call& c) {
  const std::uint32_t total = s.nlen + s.ndist;
  const CarefulCode& code = s.lit_own;  // complete, no code over 7 bits: every entry is a symbol
  std::uint8_t* const lens = s.lens;
  std::uint32_t have = s.have;
  ReadAhead r{c.in, 0};
  BitReader& in = r.bits;
  while (have < total) {
    if (in.bits < kLengthBits) {
      if (in.bits + 8 * in.have < kLengthBits) break;
      r.fill();
    }
    const std::uint32_t e = code.lookup[in.hold & code.look_mask];
    const std::uint32_t len = e >> 16;
    const std::uint32_t sym = e & 0xFFFF;
    if (sym < 16) {
      in.drop(len);
      lens[have++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    if (sym == 16 && have == 0) break;
    const std::uint32_t extra = kRepeatBits[sym - 16];
    const std::uint32_t copy =
        kRepeatBase[sym - 16] + static_cast<std::uint32_t>((in.hold >> len) & ((1u << extra) - 1));
    if (have + copy > total) break;
    in.drop(len + extra);
    std::memset(lens + have, sym == 16 ? lens[have - 1] : 0, copy);
    have += copy;
  }
  s.have = have;
  r.give_back();
  c.in = r.bits;
}

// A repeat symbol takes its code and its count's bits together.
Go code_lengths(State& s, Call& c) {
  BitReader& in = c.in;
  const std::uint32_t total = s.nlen + s.ndist;
  lengths_loop(s, c);
  while (s.have < total) {
    std::uint32_t len = 0;
    const std::int32_t sym = s.lit_own.find(in, len);
    if (sym == kNeedInput) return Go::kLeave;
    if (sym < 16) {
      in.drop(len);
      s.lens[s.have++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    const std::uint32_t extra = kRepeatBits[sym - 16];
    if (!in.need(len + extra)) return Go::kLeave;
    in.drop(len);
    std::uint8_t value = 0;
    if (sym == 16) {
      if (s.have == 0) return fail(s, "invalid bit length repeat");
      value = s.lens[s.have - 1];
    }
    const std::uint32_t copy = kRepeatBase[sym - 16] + in.take(extra);
    if (s.have + copy > total) return fail(s, "invalid bit length repeat");
    std::memset(s.lens + s.have, value, copy);
    s.have += copy;
  }
  if (s.lens[256] == 0) return fail(s, "invalid code -- missing end-of-block");
  // inflateCodesUsed counts the tables' entries from these lengths when
  // asked, which they stay until the next dynamic header.
  s.codes_used = 0;
  s.codes_pending = CodesPending::kNone;
  if (!CarefulCode::accepts(s.lens, static_cast<std::int32_t>(s.nlen), CodeKind::kLiteralLengths))
    return fail(s, "invalid literal/lengths set");
  s.codes_pending = CodesPending::kLiterals;
  const std::uint8_t* dist = s.lens + s.nlen;
  if (!CarefulCode::accepts(dist, static_cast<std::int32_t>(s.ndist), CodeKind::kDistances))
    return fail(s, "invalid distances set");
  s.codes_pending = CodesPending::kBoth;
  // The careful tables are filled when the careful path first decodes in
  // the block: most of a long block's symbols go through the fast decoder.
  s.lit_code = nullptr;
  s.dist_code = nullptr;
  s.fixed_block = false;
  s.fast_built = false;
  s.fast_refused = false;
  s.mode = Mode::kLenStart;
  return c.flush == Z_TREES ? Go::kLeave : Go::kOn;
}

std::uint32_t swap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v & 0xFF00) << 8) | (v << 24);
}

Go trailer_check(State& s, Call& c) {
  BitReader& in = c.in;
  if (s.wrap != 0) {
    if (!in.need(32)) return Go::kLeave;
    account(s, c);
    c.window_from = c.put;
    const auto stored = static_cast<std::uint32_t>(in.hold);
    if ((s.wrap & kWrapCheck) != 0 && (s.flags != 0 ? stored : swap32(stored)) != s.check)
      return fail(s, "incorrect data check");
    in.hold = 0;
    in.bits = 0;
  }
  s.mode = Mode::kLength;
  return Go::kOn;
}

Go trailer_length(State& s, Call& c) {
  BitReader& in = c.in;
  if (s.wrap != 0 && s.flags != 0) {
    if (!in.need(32)) return Go::kLeave;
    if ((s.wrap & kWrapCheck) != 0 && in.hold != (s.total & 0xFFFFFFFF))
      return fail(s, "incorrect length check");
    in.hold = 0;
    in.bits = 0;
  }
  s.mode = Mode::kDone;
  return Go::kOn;
}

Go step(State& s, Call& c) {
  switch (s.mode) {
    case Mode::kHead: case Mode::kFlags: case Mode::kTime: case Mode::kOs:
    case Mode::kExtraLength: case Mode::kExtra: case Mode::kName: case Mode::kComment:
    case Mode::kHeaderCrc: case Mode::kDictId: case Mode::kDict:
      return header_step(s, c);
    case Mode::kType:
      // The mode stays kType while the header is awaited (data_type says
      // so); a call that starts here has passed the stop already.
      if (c.flush == Z_BLOCK || c.flush == Z_TREES) return Go::kLeave;
      return block_type(s, c);
    case Mode::kTypeDo:
      return block_type(s, c);
    case Mode::kStored:
      return stored_header(s, c);
    case Mode::kCopyStart:
      s.mode = Mode::kCopy;
      return Go::kOn;
    case Mode::kCopy:
      return stored_copy(s, c);
    case Mode::kTable:
      return table_counts(s, c);
    case Mode::kLenLens:
      return code_length_lengths(s, c);
    case Mode::kCodeLens:
      return code_lengths(s, c);
    case Mode::kLenStart: case Mode::kLen: case Mode::kLenExt: case Mode::kDist:
    case Mode::kDistExt: case Mode::kMatch: case Mode::kLit:
      return codes_step(s, c);
    case Mode::kCheck:
      return trailer_check(s, c);
    case Mode::kLength:
      return trailer_length(s, c);
    case Mode::kDone:
      c.ret = Z_STREAM_END;
      return Go::kLeave;
    case Mode::kBad:
      c.ret = Z_DATA_ERROR;
      return Go::kLeave;
    case Mode::kMem:
      c.ret = Z_MEM_ERROR;
      c.bare = true;
      return Go::kLeave;
    default:
      c.ret = Z_STREAM_ERROR;
      c.bare = true;
      return Go::kLeave;
  }
}

}  // namespace

void count_codes(State& s) {
  if (s.codes_pending == CodesPending::kNone) return;
  const auto nlen = static_cast<std::int32_t>(s.nlen);
  s.codes_used = zlib_table_entries(s.lens, nlen, 9);
  if (s.codes_pending == CodesPending::kBoth)
    s.codes_used += zlib_table_entries(s.lens + nlen, static_cast<std::int32_t>(s.ndist), 6);
  s.codes_pending = CodesPending::kNone;
}

void run(State& s, Call& c) {
  while (step(s, c) == Go::kOn) {
  }
}

void account(State& s, Call& c) {
  const auto n = static_cast<std::size_t>(c.put - c.check_from);
  if (n == 0) return;
  s.total += n;
  if ((s.wrap & kWrapCheck) != 0) {
    s.check = s.flags != 0 ? zip_crc32(c.check_from, n, s.check) : zip_adler32(c.check_from, n, s.check);
    s.strm->adler = s.check;
  }
  c.check_from = c.put;
}

}  // namespace tarrow::zc
