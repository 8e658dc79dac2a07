// The chunk decoder's loop for blocks with codes, for bytes and for marker
// symbols alike. On x86-64 it is compiled in two translation units, for any
// processor (chunk_decoder.cpp) and with BMI2 (chunk_loop_bmi2.cpp), whose
// variable shifts and bit-field instructions shorten the wait on each
// lookup; each has its own copy of what is below (an unnamed namespace,
// calling no library code that the linker could share between the two).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "inflate/core/byte_order.h"
#include "inflate/parallel/bit_input.h"
#include "inflate/parallel/chunk_decoder.h"

namespace tarrow {

namespace chunk_loop {

// The loop compiled with BMI2, for processors that have it.
DecodeStop decode_codes_bmi2(const std::uint8_t* in, std::size_t in_size, BitInput& bits,
                             const FastTables& tables, std::uint8_t* out, std::size_t& pos,
                             std::size_t limit, std::size_t floor);
DecodeStop decode_codes_bmi2(const std::uint8_t* in, std::size_t in_size, BitInput& bits,
                             const FastTables& tables, std::uint16_t* out, std::size_t& pos,
                             std::size_t limit, std::size_t floor);

namespace {

constexpr std::uint64_t kLitMask = (1u << FAST_LIT_BITS) - 1;
constexpr std::uint64_t kDistMask = (1u << FAST_DIST_BITS) - 1;

inline std::uint64_t low_bits(std::uint64_t v, unsigned n) {
  return v & ((std::uint64_t{1} << n) - 1);
}

// Copies a match of length symbols from distance back, in pieces of 16 or 8
// bytes, each read from output already written; up to kCopySlack symbols
// past its end may be written.
template <typename Sym>
[[gnu::always_inline]] inline void copy_match(Sym* dst, std::size_t distance, unsigned length) {
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto* s = reinterpret_cast<const unsigned char*>(dst - distance);
  const std::size_t bytes = std::size_t{length} * sizeof(Sym);
  const std::size_t span = distance * sizeof(Sym);
  if (span >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + 16, s + 16, 16);
    std::memcpy(d + 32, s + 32, 16);
    for (std::size_t k = 48; k < bytes; k += 16) std::memcpy(d + k, s + k, 16);
  } else if (span >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + 8, s + 8, 8);
    for (std::size_t k = 16; k < bytes; k += 8) std::memcpy(d + k, s + k, 8);
  } else if (distance == 1) {
    // A run of one symbol: the symbol in every lane of a word, stored
    // without waiting on the stores before.
    constexpr std::uint64_t kLanes = sizeof(Sym) == 1 ? 0x0101010101010101 : 0x0001000100010001;
    const std::uint64_t v = dst[-1] * kLanes;
    for (std::size_t k = 0; k < bytes; k += 8) std::memcpy(d + k, &v, 8);
  } else {
    // Nearer than a word: one period that spans a word (the shortest
    // multiple of the distance of 8 bytes or more) is copied byte by byte,
    // the rest a word at a time from that period back.
    static constexpr unsigned char kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
    const std::size_t period = kPeriod[span];
    const std::size_t head = bytes < period ? bytes : period;
    for (std::size_t k = 0; k < head; ++k) d[k] = s[k];
    for (std::size_t k = period; k < bytes; k += 8) std::memcpy(d + k, d + k - period, 8);
  }
}

// Decodes codes until the end of the block, the room or an error, with the
// packed tables (fast_table.h documents their entries). A round is a group
// of up to kLiteralsPerRound literal entries, a match, or a group and then a
// match, and starts with a refill: at least 56 bits, of which a group takes
// at most 4 x 11 and still looks the next entry up with 11, and a match 48
// (a length of 15 + 5 bits, a distance of 15 + 13). Past the input's end the
// buffer reads zeros; a round that starts there is an error.
template <typename Sym>
DecodeStop decode_codes(const std::uint8_t* in, std::size_t in_size, BitInput& bits,
                        const FastTables& tables, Sym* out, std::size_t& pos, std::size_t limit,
                        std::size_t floor) {
  static_assert(kLiteralsPerRound * FAST_LIT_BITS + FAST_LIT_BITS <= 56);
  const std::uint32_t* const lit = tables.lit;
  const std::uint32_t* const dist = tables.dist;
  BitInput::Registers r = bits.registers();
  std::size_t next = r.next;
  std::uint64_t buf = r.buf;
  unsigned count = r.count;
  // A refill near the input's end loads byte by byte and leaves the bits
  // past the count zero; it returns false then.
  auto refill = [&] {
    if (next + 8 <= in_size) [[likely]] {
      buf |= load_le64(in + next) << count;
      next += (63 - count) >> 3;
      count |= 56;
      return true;
    }
    while (count <= 56) {
      const std::uint64_t byte = next < in_size ? in[next] : 0;
      buf |= byte << count;
      ++next;
      count += 8;
    }
    return false;
  };
  auto consume = [&](std::uint32_t e) {
    buf >>= (e & 0xFF);
    count -= e & 0xFF;
  };
  auto is_literal = [](std::uint32_t e) { return (e & (FAST_EXCEPTIONAL | FAST_LENGTH)) == 0; };
  // The literals of a literal entry: one, or two with the second in bits
  // 24..30; two symbols are written in any case.
  auto put_literals = [&](Sym* at, std::uint32_t e) {
    at[0] = static_cast<Sym>((e >> 16) & 0xFF);
    at[1] = static_cast<Sym>((e >> 24) & 0x7F);
    return 2 - (e >> 31);
  };
  // The next entry, looked up before the refill so that the lookup need not
  // wait for it: a word load leaves all 64 bits of the buffer holding the
  // stream's, and a round takes at most 48 of them. A refill near the end
  // leaves only the counted bits, and the entry is looked up again.
  std::uint32_t e = 0;
  auto look_up_and_refill = [&] {
    e = lit[buf & kLitMask];
    if (!refill()) e = lit[buf & kLitMask];
  };

  std::size_t p = pos;
  DecodeStop stop = DecodeStop::kFull;
  refill();
  e = lit[buf & kLitMask];
  // At the top of a round: at least 56 bits, e the entry at their front.
  while (p + kRoundSymbols <= limit) {
    if (next > in_size && std::uint64_t{next} * 8 - count > std::uint64_t{in_size} * 8) {
      stop = DecodeStop::kError;
      break;
    }
    if (is_literal(e)) {
      unsigned k = 0;
      do {
        p += put_literals(out + p, e);
        consume(e);
        e = lit[buf & kLitMask];
      } while (++k < kLiteralsPerRound && is_literal(e));
      refill();
      if (is_literal(e)) continue;
    }
    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_LINK) == FAST_LINK) {
        consume(e);
        e = lit[(e >> 16) + low_bits(buf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        if ((e & FAST_END_OF_BLOCK) == FAST_END_OF_BLOCK) {
          consume(e);
          stop = DecodeStop::kBoundary;
        } else {
          stop = DecodeStop::kError;
        }
        break;
      }
    }
    const std::uint64_t saved = buf;
    const std::uint32_t length_entry = e;
    consume(length_entry);
    if ((length_entry & FAST_LENGTH) == 0) {  // a literal from a sub-table
      out[p++] = static_cast<Sym>((length_entry >> 16) & 0xFF);
      look_up_and_refill();
      continue;
    }
    std::uint32_t d = dist[buf & kDistMask];
    if (length_entry & FAST_ONE_LITERAL) out[p++] = static_cast<Sym>((length_entry >> 16) & 0xFF);
    const unsigned length =
        (length_entry >> 24) + 3 +
        static_cast<unsigned>(low_bits(saved, length_entry & 0xFF) >> ((length_entry >> 8) & 0xF));
    if (d & FAST_EXCEPTIONAL) {
      if ((d & FAST_LINK) == FAST_LINK) {
        consume(d);
        d = dist[(d >> 16) + low_bits(buf, (d >> 8) & 0xF)];
      }
      if (d & FAST_EXCEPTIONAL) {
        stop = DecodeStop::kError;
        break;
      }
    }
    const std::size_t distance =
        (d >> 16) + static_cast<std::size_t>(low_bits(buf, d & 0xFF) >> ((d >> 8) & 0xF));
    consume(d);
    look_up_and_refill();
    if (distance > p - floor) [[unlikely]] {
      stop = DecodeStop::kError;
      break;
    }
    copy_match(out + p, distance, length);
    p += length;
  }
  bits.set_registers({next, buf, count});
  pos = p;
  return stop;
}

}  // namespace

}  // namespace chunk_loop

}  // namespace tarrow
