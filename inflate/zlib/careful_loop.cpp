// The careful tables' loop: whole symbols one after another, reading input
// ahead (read_ahead.h) so that it stops exactly where the modes would. Short
// blocks, whose input would not repay the fast tables, and the ends of
// blocks that the fast decoder leaves, go through it.
#include <algorithm>

#include "inflate/core/tables.h"
#include "inflate/zlib/machine.h"
#include "inflate/zlib/read_ahead.h"

namespace tarrow::zc {

namespace {

// A symbol takes at most 48 bits: a 15-bit length code with 5 extra bits
// and a 15-bit distance code with 13. With this many bytes left besides
// the bit buffer, the next symbol is surely in the input.
constexpr std::size_t kLoopInput = 8;

// The symbol at the front of the bit buffer, which holds all of its bits.
std::int32_t symbol(const CarefulCode& code, BitReader& in) {
  const std::uint32_t e = code.lookup[in.hold & code.look_mask];
  const std::uint32_t bits = e >> 16;
  if (bits != 0 && (e & 0xFFFF) != 0xFFFF) {
    in.drop(bits);
    return static_cast<std::int32_t>(e & 0xFFFF);
  }
  std::uint32_t len = 0;
  const std::int32_t sym = code.find(in, len);
  if (sym >= 0) in.drop(len);
  return sym;
}

}  // namespace

bool careful_loop(State& s, Call& c) {
  if (c.in.have < kLoopInput) return false;
  const CarefulCode& lit = *s.lit_code;
  const CarefulCode& dist = *s.dist_code;
  ReadAhead r{c.in, 0};
  bool progress = false;
  while (r.bits.have >= kLoopInput) {
    if (progress && s.fast_built && r.bits.have >= kFastMinInput + 8 && c.left >= kFastMinOutput)
      break;
    r.fill();
    const ReadAhead start = r;
    // The bytes and bits the modes would hold here.
    const std::size_t unread = std::min<std::size_t>(r.ahead, r.bits.bits >> 3);
    const State::BackLoop loop = s.back_loop;
    symbol_start(s, c, r.bits.have + unread, r.bits.bits - static_cast<std::uint32_t>(8 * unread));
    const bool quiet = s.back_quiet;
    const std::uint32_t before = r.bits.bits;
    const std::int32_t sym = symbol(lit, r.bits);
    if (sym >= 0) back_code(s, before - r.bits.bits);
    if (sym >= 0 && sym < 256) {
      if (c.left == 0) {
        r = start;
        s.back_loop = loop;
        break;
      }
      *c.put++ = static_cast<std::uint8_t>(sym);
      --c.left;
      back_symbol_done(s, c);
      if (!quiet) s.back = static_cast<std::int32_t>(start.bits.bits - r.bits.bits);
      progress = true;
      continue;
    }
    if (sym == 256) {
      s.back = -1;
      s.mode = Mode::kType;
      s.back_loop.on = false;
      progress = true;
      break;
    }
    if (sym < 0 || sym > 285) {
      r = start;
      s.back_loop = loop;
      break;
    }
    const auto length_extra = static_cast<std::uint32_t>(zip_length_extra[sym - 257]);
    const std::uint32_t length =
        static_cast<std::uint32_t>(zip_length_base[sym - 257]) + r.bits.take(length_extra);
    back_extra(s, length_extra);
    const std::uint32_t dist_before = r.bits.bits;
    const std::int32_t dsym = symbol(dist, r.bits);
    if (dsym < 0 || dsym >= 30) {
      r = start;
      s.back_loop = loop;
      break;
    }
    back_code(s, dist_before - r.bits.bits);
    const auto dist_extra = static_cast<std::uint32_t>(zip_dist_extra[dsym]);
    const std::uint32_t distance =
        static_cast<std::uint32_t>(zip_dist_base[dsym]) + r.bits.take(dist_extra);
    back_extra(s, dist_extra);
    if (length > c.left || !in_history(s, c, distance)) {
      r = start;
      s.back_loop = loop;
      break;
    }
    copy_match(s, c, distance, length);
    back_symbol_done(s, c);
    if (!quiet) s.back = static_cast<std::int32_t>(start.bits.bits - r.bits.bits);
    s.was = length;
    progress = true;
  }
  r.give_back();
  c.in = r.bits;
  return progress;
}

}  // namespace tarrow::zc
