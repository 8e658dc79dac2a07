// The reference decode for the fuzz targets: zlib inflates the same bytes and
// reports where each block of the stream starts, in input bits and output
// bytes, so that a target can look at individual block headers.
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
  bool stream_end = false;             // the stream decoded up to and including its Adler-32
  std::vector<ZlibBlockStart> blocks;  // every block zlib began, in order
};

// Inflates a zlib stream; output_limit bounds the bytes decoded (a decode that
// reaches it does not count as reaching the stream end).
ZlibDecode zlib_decode(const std::uint8_t* data, std::size_t size, std::size_t output_limit);
