// The reference decode for the fuzz targets: zlib inflates the same DEFLATE
// data (raw, after the zlib header, so that neither the header's window size
// nor the Adler-32 trailer decides) and reports where each block starts, in
// input bits and output bytes, so that a target can look at block headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZlibBlockStart {
  std::size_t bit_pos;     // first bit of the block header, from the start of the data
  std::size_t output_pos;  // bytes decoded before the block
};

struct ZlibDecode {
  std::vector<std::uint8_t> output;    // every byte zlib produced, also before an error
  bool final_block_done = false;       // the final block decoded to its end-of-block code
  std::size_t bytes_after = 0;         // whole input bytes after the final block
  std::vector<ZlibBlockStart> blocks;  // every block zlib began, in order
};

// Inflates raw DEFLATE data; output_limit bounds the bytes decoded (a decode
// that reaches it does not count as finishing).
ZlibDecode zlib_decode_raw(const std::uint8_t* data, std::size_t size, std::size_t output_limit);
