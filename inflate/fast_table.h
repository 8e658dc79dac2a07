// Packed decoding tables for the fast path: one 32-bit entry per slot, a wide
// first level and one level of sub-tables, so that most symbols cost a single
// lookup. They decode exactly the symbols that the builder's multi-level
// tables decode from the same code lengths.
#pragma once

#include <array>
#include <cstdint>

// An entry, by bit field:
//
//   bits  0..7   bits consumed: code bits plus extra bits
//                (a link: the width of the first level)
//   bits  8..11  code bits; the extra bits follow them in the bit buffer
//                (a link: the width of the sub-table it leads to;
//                 a literal: how many literals the entry holds, 1 or 2)
//   bit  12      literal          value: the byte, then the second one
//   bit  13      end of block
//   bit  14      link             value: index of the sub-table in the same array
//   bit  15      invalid code     (no symbol takes this code word)
//   bits 16..31  value: the byte, the base length or distance, or the index
//
// An entry with none of the flags is a length or a distance.
inline constexpr std::uint32_t FAST_LITERAL = 1u << 12;
inline constexpr std::uint32_t FAST_END_OF_BLOCK = 1u << 13;
inline constexpr std::uint32_t FAST_LINK = 1u << 14;
inline constexpr std::uint32_t FAST_INVALID = 1u << 15;
inline constexpr std::uint32_t FAST_EXCEPTIONAL = FAST_END_OF_BLOCK | FAST_LINK | FAST_INVALID;

inline constexpr std::int32_t FAST_LIT_BITS = 11;
inline constexpr std::int32_t FAST_DIST_BITS = 10;
inline constexpr std::int32_t FAST_MAX_CODE_BITS = 15;

// Each sub-table holds at least one symbol and at most 2^(15 - first level
// width) entries, so the symbols bound the sub-tables: 288 literal/length
// symbols, 32 distance codes.
inline constexpr std::int32_t FAST_LIT_ENTRIES =
    (1 << FAST_LIT_BITS) + 288 * (1 << (FAST_MAX_CODE_BITS - FAST_LIT_BITS));
inline constexpr std::int32_t FAST_DIST_ENTRIES =
    (1 << FAST_DIST_BITS) + 32 * (1 << (FAST_MAX_CODE_BITS - FAST_DIST_BITS));

// Where two literal codes together fit in the first level, its entry holds
// both, so literal-heavy data decodes two bytes per lookup.
//
// Fills table from code lengths (0..15) of n symbols and returns the status the
// table builder would give (HUF_COMPLETE, HUF_INCOMPLETE, HUF_OVERSUBSCRIBED),
// or FAST_NO_CODES when every length is 0. Over-subscribed and incomplete codes
// (but a single length-1 code) leave the table unspecified: callers reject them.
// literal_lengths selects the literal/length symbol meanings (s = 257);
// otherwise the symbols are distance codes.
inline constexpr std::int32_t FAST_NO_CODES = -1;
std::int32_t fast_build(std::uint32_t* table, std::int32_t first_bits, const std::int32_t* lengths,
                        std::int32_t n, bool literal_lengths);

// Classifies code lengths like the table builder, without building anything.
std::int32_t fast_code_status(const std::int32_t* lengths, std::int32_t n);

// The packed tables of one block.
struct FastTables {
  std::array<std::uint32_t, FAST_LIT_ENTRIES> lit;
  std::array<std::uint32_t, FAST_DIST_ENTRIES> dist;
};
