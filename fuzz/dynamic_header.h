// A second, independent reading of a dynamic block header, written for the
// fuzz oracle: it tells whether a block that zlib accepted is one that the
// Inflater is meant to refuse (more than 257 literal/length codes and not a
// single distance code).
#pragma once

#include <cstddef>
#include <cstdint>

// True when the block whose header starts at bit_pos of data is a dynamic
// block with HLIT above 0 and every distance code length 0. False for every
// other block, and for a header that cannot be read.
bool dynamic_without_distances(const std::uint8_t* data, std::size_t size, std::size_t bit_pos);
