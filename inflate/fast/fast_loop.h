// The fast loop for blocks with codes: a 64-bit bit buffer refilled a word at
// a time, packed tables, several literals per refill, and matches copied from
// the output itself. On x86-64 its code is compiled in two translation units,
// for any x86-64 and with BMI2, whose bit-field instructions make it markedly faster;
// each compiles its own copy of the helpers below (an unnamed namespace), so
// neither one's instructions can end up in the other.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inflate/core/bit_reversal.h"
#include "inflate/core/byte_order.h"
#include "inflate/fast/fast_table.h"
#include "inflate/core/tables.h"

#if defined(__BMI2__)
#include <immintrin.h>
#endif

namespace tarrow {

namespace fast_loop {

// What a loop carries in and out: the input and bit buffer, the output.
struct LoopState {
  const std::uint8_t* in;
  const std::uint8_t* in_limit;
  std::uint64_t bitbuf;
  std::uint32_t bitsleft;
  std::uint8_t* begin;
  std::uint8_t* out;
  std::uint8_t* out_limit;
  std::uint8_t* out_end;  // a fixed buffer's end, for the tail loop's exact writes, or nullptr
};

// The block's packed tables and the window as this decode's matches see it
// before its first byte (nullptr: all zeros), of which matches may read the
// last `reach` bytes: a match that reaches further is invalid data
// (kAnyReach: none is). base is the window index of the decode's first byte,
// so that the byte at offset `from` (< 0) from it is at window[(base + from)
// & mask]: 0 for a whole-buffer decode, the stream position for a step of a
// streaming one.
// The loop reaches both tables through the one pointer, the distance table at
// a fixed offset.
struct LoopTables {
  const FastTables* packed;
  const std::uint8_t* window;
  std::size_t reach;
  std::size_t base;
};

enum class LoopStop { kEndOfBlock, kInvalid, kInput, kOutput, kCareful };

// The loop compiled with BMI2, for processors that have it, and its copy for
// blocks of the fixed code.
LoopStop run_bmi2(LoopState& st, const LoopTables& tables);
LoopStop run_bmi2_fixed(LoopState& st, const LoopTables& tables);

namespace {

// An iteration is a group of literal entries, a match, or a group and then a
// match. Its entry conditions, checked at its top:
// - Input: at least FAST_INPUT_SLACK (16) bytes remain after `in`. An
//   iteration refills at most twice, each time loading 8 bytes and advancing
//   at most 7, so it never reads past the input.
// - Bits: every group and every match starts after a refill, with at least 56
//   bits. A group consumes up to kLiteralsPerRefill literal entries of the
//   first level, of at most FAST_LIT_BITS (11) bits each, and still looks the
//   next entry up with 11 bits. A match consumes an entry of 20 bits (a code
//   of 15 bits and 5 extra bits) and a distance of 28 (15 and 13): 48 bits.
// - Look-ahead: a refill leaves every one of the buffer's 64 bits holding the
//   stream's bits, though bitsleft counts only 56 to 63 of them. A match
//   leaves at least 16 of those and a literal from a sub-table (15 bits) 49,
//   so the next entry's 11 bits are there before the refill after them: the
//   lookup does not wait for it.
// - End of input: the careful path asks for at most 16 bits beyond a code's
//   start and then its extra bits, so for the codes of a match it reads no
//   further than 64 bits beyond the match's start, which is at most 44 bits
//   into the iteration. At least 128 bits remain, so no code that the careful
//   path would find cut short by the end of the input is decoded here.
// - Output: kLiteralsPerRefill entries of two literals, then one literal and
//   a match of 258, copied in pieces of 16 (at least 48 bytes, up to 45 past
//   its end) or of 8 bytes: kOutputSlack bytes of room.
constexpr std::uint32_t kLiteralsPerRefill = 4;
static_assert(kLiteralsPerRefill * FAST_LIT_BITS + FAST_LIT_BITS <= 56);
static_assert(kLiteralsPerRefill * FAST_LIT_BITS + 64 <= 8 * FAST_INPUT_SLACK);
constexpr std::uint32_t kMatchBits = 20 + 28;
static_assert(kMatchBits + FAST_LIT_BITS <= 64);
constexpr std::size_t kOutputSlack = 2 * kLiteralsPerRefill + 1 + 258 + 48;

// In the fixed code the first five bits of a code tell a literal from the
// rest: the 7-bit codes 0000000 to 0010111 (end of block and lengths up to
// 279) begin with 00000 to 00101, the 8-bit codes of lengths 280 to 287 with
// 11000, and every literal's code with another prefix. Bit i of this mask is
// set where the five bits at the front of the bit buffer, first bit lowest,
// are i and begin no literal; the upper half repeats the lower, so that the
// buffer's low six bits index it. The loop for fixed blocks tests this
// instead of the entry, one shift after the buffer instead of after the
// lookup, and a mispredicted literal/match decision is found out sooner.
// (Only one direction could do harm: a literal taken for the rest would still
// be written by the path for literals from sub-tables, but an entry taken for
// a literal must be one.)
constexpr std::uint64_t kFixedNotLiteral = [] {
  std::uint64_t m = 0;
  for (std::int32_t i = 0; i < 32; ++i) {
    const std::int32_t prefix = reverse_short_code(i, 5);  // the five bits in code order
    if (prefix <= 5 || prefix == 24) m |= (std::uint64_t{1} << i) | (std::uint64_t{1} << (i + 32));
  }
  return m;
}();

constexpr std::uint64_t kLitMask = (1u << FAST_LIT_BITS) - 1;
constexpr std::uint64_t kDistMask = (1u << FAST_DIST_BITS) - 1;

inline std::uint64_t load64(const std::uint8_t* p) {
  return load_le64(p);
}

// The low n bits of v (n < 32: no entry takes more than 28 bits). Without
// BMI2 the mask comes from a table: one load instead of the three
// instructions that would build it. Its index is n & 31, not n & 63, so that
// the compiler does not share one masked copy of an entry between the index
// and the shift that consumes the entry: the shift needs no mask, and the
// lookup after a distance waits on one instruction less.
constexpr std::array<std::uint64_t, 32> kLowMasks = [] {
  std::array<std::uint64_t, 32> m{};
  for (int i = 0; i < 32; ++i) m[i] = (std::uint64_t{1} << i) - 1;
  return m;
}();
inline std::uint64_t low_bits(std::uint64_t v, std::uint32_t n) {
#if defined(__BMI2__)
  return _bzhi_u64(v, n);
#else
  return v & kLowMasks[n & 31];
#endif
}

// Consumes a literal entry from the bit buffer and gives the first-level
// index of the code after it. With BMI1 the index comes from the buffer as it
// was, one instruction (bextr) after the entry, whose low 16 bits are the
// index's start and width: a cycle sooner on each literal's wait for the
// lookup before it. Without BMI1 that would cost a shift more than masking
// the buffer once it is shifted.
inline std::uint64_t take_literal_entry(std::uint64_t& bitbuf, std::uint32_t& bitsleft,
                                        std::uint32_t e) {
#if defined(__BMI__)
  const std::uint64_t next = __bextr_u64(bitbuf, e);
  bitbuf >>= (e & 63);
#else
  bitbuf >>= (e & 63);
  const std::uint64_t next = bitbuf & kLitMask;
#endif
  bitsleft -= e;
  return next;
}

// The value of a length or distance entry: its base plus the extra bits that
// follow its code bits.
inline std::uint32_t entry_value(std::uint32_t e, std::uint64_t bitbuf) {
  return (e >> 16) + static_cast<std::uint32_t>(low_bits(bitbuf, e & 0xFF) >> ((e >> 8) & 0xF));
}

// Writes the n literals (1 or 2) of a literal entry. Two bytes are written in
// any case; one past the entry's literals is overwritten by what follows.
inline std::uint8_t* put_literal_count(std::uint8_t* out, std::uint32_t e, std::uint32_t n) {
  store_le16(out, static_cast<std::uint16_t>(e >> 16));
  return out + n;
}

// How many literals a literal entry holds.
inline std::uint32_t literal_count(std::uint32_t e) {
  return 2 - (e >> 31);
}

// Writes the literal that a length entry starts with, if it has one.
inline std::uint8_t* put_literals(std::uint8_t* out, std::uint32_t e) {
  return put_literal_count(out, e, (e >> FAST_LITERAL_SHIFT) & 1);
}

// The literal of an entry that is known to hold exactly one.
inline std::uint8_t* put_literal(std::uint8_t* out, std::uint32_t e) {
  *out = static_cast<std::uint8_t>(e >> 16);
  return out + 1;
}

// The length that ends an entry, from the bit buffer as it was before the
// entry was consumed.
inline std::uint32_t entry_length(std::uint32_t e, std::uint64_t saved) {
  return (e >> 24) + 3 + static_cast<std::uint32_t>(low_bits(saved, e & 0xFF) >> ((e >> 8) & 0xF));
}

inline void copy_16(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t v[16];
  std::memcpy(v, from, 16);
  std::memcpy(to, v, 16);
}

inline void copy_word(std::uint8_t* to, const std::uint8_t* from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// A match nearer than a word repeats its last `distance` bytes. Once one
// period that spans a word has been written byte by byte, the rest is copied
// a word at a time from that period's distance. Kept out of line, like
// far_copy: the loop is faster for the registers that the rarer copies would
// take from it.
[[gnu::noinline]] std::uint8_t* short_copy(std::uint8_t* out, const std::uint8_t* begin,
                                           std::uint32_t length, std::uint32_t distance) {
  std::uint8_t* const end = out + length;
  if (distance == 1) {
    // A run of one byte: the byte in every lane of a word.
    const std::uint64_t v = out[-1] * std::uint64_t{0x0101010101010101};
    for (std::uint8_t* p = out; p < end; p += 8) std::memcpy(p, &v, 8);
    return end;
  }
  // The shortest multiple of the distance that spans a word, for 2..7.
  static constexpr std::uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  const std::uint32_t period = kPeriod[distance];
  const std::uint8_t* src = out - distance;
  std::uint8_t* const head_end = out + (length < period ? length : period);
  while (out < head_end) *out++ = *src++;
  if (out == end || out - begin < static_cast<std::ptrdiff_t>(period)) {
    while (out < end) *out++ = *src++;
    return end;
  }
  for (src = out - period; out < end; out += 8, src += 8) copy_word(out, src);
  return end;
}

// A match that reaches back before this decode's first byte: the careful path
// reads window positions this decode has not written yet, so those come from
// the window as it stood before the decode (a preset dictionary, or the steps
// of a streaming decode before this one), or are 0 where nothing was put
// there (nullptr). nullptr back when the match reaches further than
// tables.reach allows. The part before the decode's first byte comes from the
// window, in 16-byte pieces where they stay inside it (the output may be
// written up to 15 bytes past the match, within the loop's slack), else in
// the two pieces on either side of its wrap; the rest from the decode's own
// output, in 16-byte pieces where the source lies 16 bytes or more behind.
[[gnu::noinline]] std::uint8_t* far_copy(std::uint8_t* out, const std::uint8_t* begin,
                                         const LoopTables& tables, std::uint32_t length,
                                         std::uint32_t distance) {
  const auto at = static_cast<std::size_t>(out - begin);
  if (distance - at > tables.reach) return nullptr;
  const std::size_t before = distance - at;  // bytes of the match's source before begin
  const std::size_t from_window = before < length ? before : length;
  if (tables.window == nullptr) {
    std::memset(out, 0, from_window);
  } else {
    const std::size_t start = (tables.base - before) & ZIP_WINDOW_MASK;
    const std::uint8_t* const src = tables.window + start;
    if (start + ((from_window + 15) & ~std::size_t{15}) <= ZIP_WINDOW_SIZE) {
      for (std::size_t i = 0; i < from_window; i += 16) copy_16(out + i, src + i);
    } else {
      const std::size_t to_wrap = ZIP_WINDOW_SIZE - start;
      const std::size_t first = from_window < to_wrap ? from_window : to_wrap;
      std::memcpy(out, src, first);
      std::memcpy(out + first, tables.window, from_window - first);
    }
  }
  std::uint8_t* const end = out + length;
  out += from_window;
  const std::uint8_t* src = begin;
  if (distance >= 16) {
    for (; out < end; out += 16, src += 16) copy_16(out, src);
  } else {
    while (out < end) *out++ = *src++;
  }
  return end;
}

// Whether a match reaches back before this decode's first byte, for far_copy.
inline bool is_far(const std::uint8_t* out, const std::uint8_t* begin, std::uint32_t distance) {
  return distance > static_cast<std::size_t>(out - begin);
}

// Copies a match of length bytes from distance back, within this decode's
// output, in pieces that may write up to 45 bytes past its end.
[[gnu::always_inline]] inline std::uint8_t* copy_match(std::uint8_t* out, const std::uint8_t* begin,
                                                       std::uint32_t length,
                                                       std::uint32_t distance) {
  std::uint8_t* const end = out + length;
  const std::uint8_t* src = out - distance;
  if (distance >= 16) {
    // Three 16-byte pieces cover most matches without a branch on the
    // length; each load lies wholly before the bytes it is written over.
    copy_16(out, src);
    copy_16(out + 16, src + 16);
    copy_16(out + 32, src + 32);
    for (std::size_t i = 48; i < length; i += 16) copy_16(out + i, src + i);
    return end;
  }
  if (distance >= 8) {
    copy_word(out, src);
    copy_word(out + 8, src + 8);
    for (std::size_t i = 16; i < length; i += 8) copy_word(out + i, src + i);
    return end;
  }
  return short_copy(out, begin, length, distance);
}

// The loop itself: decodes until the block ends, a code is invalid, the input
// is within FAST_INPUT_SLACK of its end (in_limit) or the output within
// kOutputSlack of its limit. kPairs: the table has entries of two literals or
// of a literal and a length; without them every literal entry holds exactly
// one literal and every length entry none, which is cheaper to write out.
// kFixed: the block's code is the fixed one, whose literals show in a code's
// first five bits (kFixedNotLiteral).
template <bool kPairs, bool kFixed = false>
[[gnu::always_inline]] inline LoopStop run_loop(LoopState& st, const LoopTables& tables) {
  const std::uint8_t* in = st.in;
  const std::uint8_t* const in_limit = st.in_limit;
  std::uint64_t bitbuf = st.bitbuf;
  std::uint32_t bitsleft = st.bitsleft;
  std::uint8_t* const begin = st.begin;
  std::uint8_t* out = st.out;
  std::uint8_t* const out_limit = st.out_limit;
  const std::uint32_t* const lit = tables.packed->lit;
  const std::uint32_t* const dist = tables.packed->dist;

  // Bits beyond bitsleft already hold the stream's next bits (from an earlier
  // load at the same alignment), so OR-ing a new load over them is exact.
  // Only the low byte of bitsleft counts: consuming subtracts a whole entry,
  // whose low byte is the bits it takes (at most 28, so bits 6 and 7 of the
  // count stay clear and "& 63" is the count itself).
  auto refill = [&] {
    bitbuf |= load64(in) << (bitsleft & 63);
    in += (63 - (bitsleft & 63)) >> 3;
    bitsleft |= 56;
  };
  auto consume = [&](std::uint32_t entry) {
    bitbuf >>= (entry & 63);
    bitsleft -= entry;
  };
  auto is_literal = [](std::uint32_t entry) {
    return (entry & (FAST_EXCEPTIONAL | FAST_LENGTH)) == 0;
  };
  std::uint32_t e = 0;  // the next entry, looked up before it is needed
  auto look_up = [&] { e = lit[bitbuf & kLitMask]; };
  // Whether e, the entry of the code at the front of bitbuf, is a literal.
  auto next_is_literal = [&] {
    if constexpr (kFixed) {
      return ((kFixedNotLiteral >> (bitbuf & 63)) & 1) == 0;
    } else {
      return is_literal(e);
    }
  };
  // Takes a first-level literal entry and looks the next entry up.
  auto literal_step = [&] {
    const std::uint64_t next = take_literal_entry(bitbuf, bitsleft, e);
    out = kPairs ? put_literal_count(out, e, literal_count(e)) : put_literal(out, e);
    e = lit[next];
  };

  LoopStop stop = LoopStop::kInput;
  if (in >= in_limit) goto done;
  // Each path through the loop ends with the lookup of the next literal/length
  // entry and a refill, so that the lookup's latency overlaps a match copy.
  // One test of the limits covers a group of literals and the match after
  // it. Whether an entry is a literal is tested after a group and after a
  // match, and each place is predicted by its own history.
  refill();
  for (look_up();;) {
    if (in >= in_limit) break;
    if (out >= out_limit) {
      stop = LoopStop::kOutput;
      break;
    }
    // Groups of up to kLiteralsPerRefill literal entries of the first level,
    // each followed by one refill; a group that follows a group is an
    // iteration of its own.
    if (next_is_literal()) {
      for (;;) {
        literal_step();
        for (std::uint32_t i = 1; i < kLiteralsPerRefill && next_is_literal(); ++i) literal_step();
        refill();
        if (!next_is_literal()) break;
        if (in >= in_limit) goto done;
        if (out >= out_limit) {
          stop = LoopStop::kOutput;
          goto done;
        }
      }
    }

    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_LINK) == FAST_LINK) {
        consume(e);
        e = lit[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        if ((e & FAST_END_OF_BLOCK) == FAST_END_OF_BLOCK) {
          consume(e);
          stop = LoopStop::kEndOfBlock;
        } else {
          stop = LoopStop::kInvalid;
        }
        break;
      }
    }
    const std::uint64_t saved = bitbuf;
    consume(e);
    if ((e & FAST_LENGTH) == 0) {  // a literal from a sub-table
      out = put_literal(out, e);
      look_up();
      refill();
      continue;
    }
    // The distance entry is looked up first: it is on the bit buffer's path,
    // the literal and the length are not.
    const std::uint32_t length_entry = e;
    e = dist[bitbuf & kDistMask];
    if (kPairs) out = put_literals(out, length_entry);  // a literal before the length, or none
    // The entry took at most 20 bits (a link's 11, 4 more and 5 extra bits);
    // a distance needs up to 28.
    const std::uint32_t length = entry_length(length_entry, saved);

    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_LINK) == FAST_LINK) {
        consume(e);
        e = dist[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        stop = LoopStop::kInvalid;
        break;
      }
    }
    const std::uint32_t distance = entry_value(e, bitbuf);
    consume(e);
    look_up();
    refill();
    if (is_far(out, begin, distance)) [[unlikely]] {
      std::uint8_t* const end = far_copy(out, begin, tables, length, distance);
      if (end == nullptr) {
        stop = LoopStop::kInvalid;
        break;
      }
      out = end;
      continue;
    }
    out = copy_match(out, begin, length, distance);
  }

done:
  st.in = in;
  st.bitbuf = bitbuf;
  st.bitsleft = bitsleft & 0xFF;
  st.out = out;
  return stop;
}

// The loop for the block's tables: with pair entries or without.
[[gnu::always_inline]] inline LoopStop run_for_tables(LoopState& st, const LoopTables& tables) {
  return tables.packed->pairs ? run_loop<true>(st, tables) : run_loop<false>(st, tables);
}

// The loop for blocks of the fixed code, which has no pair entries.
[[gnu::always_inline]] inline LoopStop run_fixed(LoopState& st, const LoopTables& tables) {
  return run_loop<false, true>(st, tables);
}

}  // namespace
}  // namespace fast_loop

}  // namespace tarrow
