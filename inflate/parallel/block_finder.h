// The block finder: where in a stretch of DEFLATE data a block may start,
// found by trying bit offsets. A dynamic block's header is checked hard (see
// read_dynamic_lengths), a stored block needs LEN == ~NLEN after the byte
// boundary; fixed blocks have too little to check and are not looked for. A
// candidate is only a hint: the decode before it must end exactly there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow {

// Returned when no candidate is found.
inline constexpr std::uint64_t kNoBlock = ~std::uint64_t{0};

// The first bit in [from, to) of in[0..size) where a dynamic or a stored
// block's header passes the checks, or kNoBlock.
std::uint64_t find_block_start(const std::uint8_t* in, std::size_t size, std::uint64_t from,
                               std::uint64_t to);

// find_block_start offset by offset, each through every check in turn: the
// reference the filtered scan must match.
std::uint64_t find_block_start_each(const std::uint8_t* in, std::size_t size, std::uint64_t from,
                                    std::uint64_t to);

// Whether a dynamic block's header that passes the checks starts at bit.
bool dynamic_header_at(const std::uint8_t* in, std::size_t size, std::uint64_t bit);

// Whether a stored block's header that passes the checks starts at bit: the
// bits to the byte boundary are zero (as every encoder writes them) and
// LEN == ~NLEN, with LEN bytes in the input.
bool stored_header_at(const std::uint8_t* in, std::size_t size, std::uint64_t bit);

// Whether decoding from bit a and from bit b reads the same stored block: a
// header of the same three bits (not final, stored) before the same byte
// boundary, the padding between being ignored.
bool same_stored_start(const std::uint8_t* in, std::size_t size, std::uint64_t a, std::uint64_t b);

}  // namespace tarrow
