// Constants of the DEFLATE format: the window size, bit masks, the base
// values and extra-bit counts of length and distance symbols, and the order in
// which a dynamic block header lists the code-length code lengths.
#pragma once

#include <cstdint>

namespace tarrow {

// Window positions; every index is masked with ZIP_WINDOW_MASK. Each entry
// holds one output byte.
inline constexpr std::int32_t ZIP_WINDOW_SIZE = 32768;
inline constexpr std::int32_t ZIP_WINDOW_MASK = ZIP_WINDOW_SIZE - 1;

// Rows of 16 (or by symbol group) keep the tables readable.
// clang-format off

// zip_mask_bits[n] keeps the low n bits; a lookup never spans more than 16.
inline constexpr std::uint32_t zip_mask_bits[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Length symbol 257 + i takes entry i. Symbols 286 and 287 exist only in the
// fixed code; the extra-bit count 99 makes the table builder mark them invalid.
// Entry 31 is padding and never read.
inline constexpr std::int32_t zip_length_base[32] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0,  0};
inline constexpr std::int32_t zip_length_extra[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99, 0};

// Distance code i takes entry i; codes 30 and 31 have no entry of their own
// (a distance table is built from at most 30 codes), so 30 and 31 are padding.
inline constexpr std::int32_t zip_dist_base[32] = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
inline constexpr std::int32_t zip_dist_extra[32] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 0, 0};

// A dynamic block header gives the code-length code lengths in this order of
// symbols, so that the ones most often unused come last and can be left out.
inline constexpr std::int32_t zip_code_length_order[19] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// clang-format on

// The fixed code: the code word length of each of its 288 literal/length
// symbols goes by symbol range; every distance code has 5 bits.
inline constexpr std::int32_t ZIP_FIXED_LIT_SYMBOLS = 288;
inline constexpr std::int32_t ZIP_FIXED_DIST_LENGTH = 5;

constexpr std::int32_t zip_fixed_lit_length(std::int32_t sym) {
  return sym < 144 ? 8 : sym < 256 ? 9 : sym < 280 ? 7 : 8;
}

}  // namespace tarrow
