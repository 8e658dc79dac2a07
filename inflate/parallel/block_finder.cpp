// The block finder: a cheap look at the three header bits and the counts
// first, the full header check only where they pass.
#include "inflate/parallel/block_finder.h"

#include <algorithm>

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

// Whether the code-length code lengths after a dynamic header word read
// complete: at bit 17 after the header's start, 4 + HCLEN fields of 3 bits
// (at most 57 bits, all within the 64 of one load).
bool code_length_code_complete(const std::uint8_t* in, std::size_t size, std::uint64_t bit,
                               std::uint64_t header) {
  // Each length's share of the code space, in units of 2^-7.
  static constexpr unsigned kShare[8] = {0, 64, 32, 16, 8, 4, 2, 1};
  const unsigned fields = 4 + static_cast<unsigned>((header >> 13) & 15);
  const std::uint64_t lengths = bits_at(in, size, bit + 17);
  unsigned kraft = 0;
  unsigned used = 0;
  for (unsigned k = 0; k < 19; ++k) {
    const unsigned len = k < fields ? static_cast<unsigned>((lengths >> (3 * k)) & 7) : 0;
    kraft += kShare[len];
    used += len != 0;
  }
  return kraft == 128 && used > 1;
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

std::uint64_t find_block_start(const std::uint8_t* in, std::size_t size, std::uint64_t from,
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

}  // namespace tarrow
