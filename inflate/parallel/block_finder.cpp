// The block finder: a cheap look at the three header bits and the counts
// first, the full header check only where they pass.
#include "inflate/parallel/block_finder.h"

#include <algorithm>
#include <array>
#include <bit>

#include "inflate/core/byte_order.h"
#include "inflate/parallel/bit_input.h"
#include "inflate/parallel/code_table.h"

namespace tarrow {

namespace {

// The 64 bits from bit on (zeros past the end).
std::uint64_t bits_at(const std::uint8_t* in, std::size_t size, std::uint64_t bit) {
  const std::size_t at = static_cast<std::size_t>(bit / 8);
  std::uint64_t word = 0;
  if (at + 8 <= size) {
    word = load_le64(in + at);
  } else {
    for (std::size_t k = 0; at + k < size && k < 8; ++k)
      word |= std::uint64_t{in[at + k]} << (8 * k);
  }
  return word >> (bit % 8);
}

// Header bits read lowest first: BFINAL, then BTYPE (stored 00, dynamic 10).
constexpr std::uint64_t kTypeMask = 0b110;
constexpr std::uint64_t kStoredType = 0b000;
constexpr std::uint64_t kDynamicType = 0b100;

// HLIT above 29 (more than 286 codes) or HDIST above 29 (more than 30).
bool counts_fit(std::uint64_t header) {
  return ((header >> 3) & 31) <= 29 && ((header >> 8) & 31) <= 29;
}

// For every four 3-bit code lengths: their shares of the code space (in
// units of 2^-7, low 16 bits) and how many are not zero (high bits).
struct FourLengths {
  std::array<std::uint32_t, 4096> sums{};
  FourLengths() {
    static constexpr unsigned kShare[8] = {0, 64, 32, 16, 8, 4, 2, 1};
    for (unsigned v = 0; v < 4096; ++v) {
      for (unsigned k = 0; k < 4; ++k) {
        const unsigned len = (v >> (3 * k)) & 7;
        sums[v] += kShare[len] + (len != 0 ? 1u << 16 : 0);
      }
    }
  }
};

// Whether the code-length code lengths after a dynamic header word read
// complete: at bit 17 after the header's start, 4 + HCLEN fields of 3 bits
// (at most 57 bits, all within the 64 of one load), four at a time.
bool code_length_code_complete(const std::uint8_t* in, std::size_t size, std::uint64_t bit,
                               std::uint64_t header) {
  static const FourLengths table;
  const unsigned fields = 4 + static_cast<unsigned>((header >> 13) & 15);
  const std::uint64_t lengths =
      bits_at(in, size, bit + 17) & ((std::uint64_t{1} << (3 * fields)) - 1);
  std::uint32_t sum = 0;
  for (unsigned k = 0; k < 60; k += 12) sum += table.sums[(lengths >> k) & 4095];
  return (sum & 0xFFFF) == 128 && (sum >> 16) > 1;
}

// For each 13-bit start of a header (BFINAL, BTYPE, HLIT, HDIST), whether it
// may begin a dynamic block: the type's bits 10 and both counts at most 29.
struct DynamicPrefixes {
  std::array<std::uint64_t, (1u << 13) / 64> bits{};
  DynamicPrefixes() {
    for (std::uint32_t h = 0; h < (1u << 13); ++h) {
      if ((h & kTypeMask) == kDynamicType && counts_fit(h))
        bits[h / 64] |= std::uint64_t{1} << (h % 64);
    }
  }
  std::uint32_t test(std::uint64_t header) const {
    const auto h = static_cast<std::uint32_t>(header & 0x1FFF);
    return static_cast<std::uint32_t>(bits[h / 64] >> (h % 64)) & 1;
  }
};

// Whether LEN == ~NLEN at byte at, the first test of a stored header there.
bool lengths_match(const std::uint8_t* in, std::size_t size, std::size_t at) {
  if (at + 4 > size) return false;
  const std::uint32_t len = in[at] | std::uint32_t{in[at + 1]} << 8;
  const std::uint32_t nlen = in[at + 2] | std::uint32_t{in[at + 3]} << 8;
  return len == (~nlen & 0xFFFF);
}

}  // namespace

bool dynamic_header_at(const std::uint8_t* in, std::size_t size, std::uint64_t bit) {
  BitInput bits(in, size, bit + 3);
  DynamicLengths lengths;
  return read_dynamic_lengths(bits, lengths);
}

bool stored_header_at(const std::uint8_t* in, std::size_t size, std::uint64_t bit) {
  const std::uint64_t boundary = (bit + 3 + 7) / 8;
  if (boundary + 4 > size) return false;
  const unsigned padding = static_cast<unsigned>(boundary * 8 - (bit + 3));
  if (((bits_at(in, size, bit) >> 3) & ((1u << padding) - 1)) != 0) return false;
  const std::size_t at = static_cast<std::size_t>(boundary);
  const std::uint32_t len = in[at] | std::uint32_t{in[at + 1]} << 8;
  const std::uint32_t nlen = in[at + 2] | std::uint32_t{in[at + 3]} << 8;
  return len == (~nlen & 0xFFFF) && at + 4 + len <= size;
}

bool same_stored_start(const std::uint8_t* in, std::size_t size, std::uint64_t a, std::uint64_t b) {
  if (a == b) return true;
  const std::uint64_t ha = bits_at(in, size, a) & 7;
  const std::uint64_t hb = bits_at(in, size, b) & 7;
  return ha == hb && (ha & kTypeMask) == kStoredType && (a + 3 + 7) / 8 == (b + 3 + 7) / 8;
}

std::uint64_t find_block_start_each(const std::uint8_t* in, std::size_t size, std::uint64_t from,
                                    std::uint64_t to) {
  const std::uint64_t end = std::min<std::uint64_t>(to, std::uint64_t{size} * 8);
  for (std::uint64_t bit = from; bit < end;) {
    // One 64-bit load serves the next 8 offsets.
    const std::uint64_t word = bits_at(in, size, bit);
    for (unsigned k = 0; k < 8 && bit < end; ++k, ++bit) {
      const std::uint64_t header = word >> k;
      const std::uint64_t type = header & kTypeMask;
      if (type == kDynamicType) {
        if (counts_fit(header) && code_length_code_complete(in, size, bit, header) &&
            dynamic_header_at(in, size, bit)) {
          return bit;
        }
      } else if (type == kStoredType) {
        // The padding to the byte boundary must be zero.
        const unsigned padding = static_cast<unsigned>((8 - (bit + 3) % 8) % 8);
        if (((header >> 3) & ((1u << padding) - 1)) == 0 && stored_header_at(in, size, bit)) {
          return bit;
        }
      }
    }
  }
  return kNoBlock;
}

// The offsets of each 64-bit load are filtered all at once, without a branch
// on each: a dynamic header by a table of its first 13 bits, a stored one by
// LEN == ~NLEN at the one or two byte boundaries after those offsets. Only the
// offsets that pass go through the checks of find_block_start_each, in order.
std::uint64_t find_block_start(const std::uint8_t* in, std::size_t size, std::uint64_t from,
                               std::uint64_t to) {
  static const DynamicPrefixes prefixes;
  const std::uint64_t end = std::min<std::uint64_t>(to, std::uint64_t{size} * 8);
  for (std::uint64_t bit = from; bit < end; bit += 8) {
    const std::uint64_t word = bits_at(in, size, bit);
    std::uint32_t dynamic = 0;
    for (unsigned k = 0; k < 8; ++k) dynamic |= prefixes.test(word >> k) << k;
    // Offsets bit + k have their byte boundary at first or first + 1.
    const auto first = static_cast<std::size_t>((bit + 3 + 7) / 8);
    std::uint32_t stored = 0;
    if (lengths_match(in, size, first) || lengths_match(in, size, first + 1)) {
      for (unsigned k = 0; k < 8; ++k) {
        if (((word >> k) & kTypeMask) == kStoredType && stored_header_at(in, size, bit + k)) {
          stored |= 1u << k;
        }
      }
    }
    std::uint32_t candidates = dynamic | stored;
    if (end - bit < 8) candidates &= (1u << (end - bit)) - 1;
    while (candidates != 0) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(candidates));
      const std::uint64_t at = bit + k;
      if ((stored >> k) & 1) return at;
      if (code_length_code_complete(in, size, at, word >> k) && dynamic_header_at(in, size, at)) {
        return at;
      }
      candidates &= candidates - 1;
    }
  }
  return kNoBlock;
}

}  // namespace tarrow
