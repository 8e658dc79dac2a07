// Packed decoding tables for the fast path: one 32-bit entry per slot, a wide
// first level and one level of sub-tables, so that most symbols cost a single
// lookup. They decode exactly the symbols that the builder's multi-level
// tables decode from the same code lengths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow {

// An entry, by bit field:
//
//   bits  0..7   bits consumed: code bits plus a length's or distance's extra
//                bits (a link: the width of the first level)
//
// A literal entry (one literal, or two in a table with pairs) has no flags
// below bit 16: bits 8..15 hold FAST_LIT_BITS, the width of the next code's
// index, so that the entry itself is the start and width of that index (the
// operand of one instruction, with BMI1). Bits 16..23 hold its literal, and
// bits 24..31 either FAST_SINGLE_LITERAL or a second literal, below 128:
// only those pair as the second code of an entry. Every other entry has:
//
//   bits  8..11  code bits; extra bits follow them in the bit buffer
//                (a link: the width of the sub-table it leads to)
//   bit  12      a literal before the length, in bits 16..23
//   bit  14      FAST_LENGTH: ends with a length, its base minus 3 in bits
//                24..31 (after at most one literal)
//   bit  15      FAST_EXCEPTIONAL, with bit 14: end of block; with bit 12: a
//                link, bits 16..31 the index of its sub-table in the same
//                array; with neither: a code word that no symbol takes
//
// So every entry that is not exceptional decodes the same way: emit its
// literals, then a match if it has a length. A distance entry has no flags:
// its base is in bits 16..31.
inline constexpr std::uint32_t FAST_LITERAL_SHIFT = 12;
inline constexpr std::uint32_t FAST_ONE_LITERAL = 1u << FAST_LITERAL_SHIFT;
inline constexpr std::uint32_t FAST_SINGLE_LITERAL = 1u << 31;
inline constexpr std::uint32_t FAST_LENGTH = 1u << 14;
inline constexpr std::uint32_t FAST_EXCEPTIONAL = 1u << 15;
inline constexpr std::uint32_t FAST_LINK = FAST_EXCEPTIONAL | FAST_ONE_LITERAL;
inline constexpr std::uint32_t FAST_END_OF_BLOCK = FAST_EXCEPTIONAL | FAST_LENGTH;
inline constexpr std::uint32_t FAST_INVALID = FAST_EXCEPTIONAL;

// The careful path takes over once fewer input bytes than this remain; the
// fast loop states why it is enough.
inline constexpr std::size_t FAST_INPUT_SLACK = 16;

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

// Where a literal code and the code after it, a literal or a length, fit in
// the first level together, one entry can hold both (`pairs`): literal-heavy
// data decodes two bytes per lookup, and a match after a literal costs no
// lookup of its own for the length. Filling those entries costs about as much
// as decoding a few kilobytes, so callers ask for them only where a block can
// be long enough to repay it.
//
// Fills table from code lengths (0..15) of n symbols. Over-subscribed and
// incomplete codes (but a single length-1 code) leave the table unspecified:
// callers reject them. literal_lengths selects the literal/length symbol
// meanings (s = 257); otherwise the symbols are distance codes.
struct FastCode {
  // HUF_COMPLETE, HUF_INCOMPLETE or HUF_OVERSUBSCRIBED, as the table builder
  // would classify the code, or FAST_NO_CODES when every length is 0.
  std::int32_t status;
  std::int32_t longest;  // the longest code length, 0 without codes
};
inline constexpr std::int32_t FAST_NO_CODES = -1;
// Classifies a code by the number of codes of each length (count[0..15], n
// symbols, the longest length used) as the table builder does, including its
// rule that a single code of length 1 is complete: HUF_COMPLETE,
// HUF_INCOMPLETE, HUF_OVERSUBSCRIBED, or FAST_NO_CODES.
std::int32_t fast_code_status(const std::int32_t* count, std::int32_t n, std::int32_t longest);

// Adds to count[len] how many of the n code lengths (each 0 to 15) are len.
// Counted into four arrays in turn: a run of one length (long runs of 0 are
// common) would otherwise wait on the increment before it every step.
void fast_count_lengths(const std::int32_t* lengths, std::int32_t n, std::int32_t* count);

FastCode fast_build(std::uint32_t* table, std::int32_t first_bits, const std::int32_t* lengths,
                    std::int32_t n, bool literal_lengths, bool pairs);

// The packed tables of one block, and the longest code of each: the most bits
// that the careful path looks ahead for a code of that block. Plain arrays, so
// that the loop compiled for BMI2 uses no library code of its own.
struct FastTables {
  std::uint32_t lit[FAST_LIT_ENTRIES];
  std::uint32_t dist[FAST_DIST_ENTRIES];
  std::int32_t lit_longest = 0;
  std::int32_t dist_longest = 0;
  bool pairs = false;  // lit has entries of two codes
  bool fixed = false;  // the tables of the fixed code
};

}  // namespace tarrow
