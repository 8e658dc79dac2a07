// A second, independent reading of a dynamic block header, written for the
// fuzz oracle: it tells whether a block that zlib accepted is one that the
// Inflater is meant to refuse (more than 257 literal/length codes and not a
// single distance code).
#pragma once

#include <cstddef>
#include <cstdint>

// True when the block whose header starts at bit_pos of data is a dynamic
// block with HLIT above 0 and every distance code length 0 whose header zlib
// accepts: a complete code-length code, no repeat of a previous length as
// the first, the end-of-block code, and a literal/length code that is
// complete or a single code of length 1. False for every other block, and
// for a header that cannot be read.
bool dynamic_without_distances(const std::uint8_t* data, std::size_t size, std::size_t bit_pos);
