// The decoding tables of the parallel decode and the reading of a dynamic
// block's header, shared by the block finder (which only asks whether a
// header is valid) and the chunk decoder (which decodes with the tables).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "inflate/parallel/bit_input.h"

namespace tarrow {

// One 32-bit table entry:
//   bits  0..4   code bits this entry takes (at its level)
//   bits  5..7   kind (CodeKind)
//   bits  8..11  extra bits of a length or distance; for a link, the
//                sub-table's index width
//   bits 16..31  the literal, the length or distance base, or for a link the
//                sub-table's offset in the table
enum CodeKind : std::uint32_t { kLiteral = 0, kBase = 1, kEndOfBlock = 2, kLink = 3, kInvalid = 4 };

inline constexpr unsigned entry_bits(std::uint32_t e) {
  return e & 31;
}
inline constexpr std::uint32_t entry_kind(std::uint32_t e) {
  return (e >> 5) & 7;
}
inline constexpr unsigned entry_extra(std::uint32_t e) {
  return (e >> 8) & 15;
}
inline constexpr std::uint32_t entry_value(std::uint32_t e) {
  return e >> 16;
}

// First-level widths: a literal/length code of up to 10 bits and a distance
// code of up to 8 bits decode in one lookup.
inline constexpr unsigned kLitRootBits = 10;
inline constexpr unsigned kDistRootBits = 8;
inline constexpr unsigned kMaxCodeBits = 15;

struct CodeTable {
  std::vector<std::uint32_t> entries;
  unsigned root_bits = 0;
};

enum class CodeShape { kComplete, kSingle, kEmpty, kIncomplete, kOversubscribed };

// The shape of the canonical code of lengths[0..n).
CodeShape code_shape(const std::uint8_t* lengths, unsigned n);

// Builds the literal/length (distance: false) table of lengths[0..n) into
// table. Code words that no symbol takes decode as kInvalid.
void build_code_table(const std::uint8_t* lengths, unsigned n, bool literal_length,
                      unsigned root_bits, CodeTable& table);

// The code lengths of a dynamic block: literal/length then distance.
struct DynamicLengths {
  std::array<std::uint8_t, 286 + 30> lengths{};
  unsigned nl = 0;
  unsigned nd = 0;
};

// Reads a dynamic block's header after its three header bits and checks it
// hard: HLIT and HDIST in range, a complete code-length code of more than one
// code, runs that stay within the lengths, a complete literal/length code with
// the end-of-block code, a complete distance code or a single one of length
// one. What it refuses some decoders take; the callers then leave the stretch
// to the careful decode. The input position is after the header on success.
bool read_dynamic_lengths(BitInput& in, DynamicLengths& out);

}  // namespace tarrow
