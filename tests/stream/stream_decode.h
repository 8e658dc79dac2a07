// A streaming decode through tarrow_stream_step with input and output handed
// over in pieces of chosen sizes, and the whole-buffer decode to compare it
// with, for the streaming tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tarrow.h"

namespace stream_test {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  tarrow_status status = TARROW_OK;  // TARROW_TRUNCATED for a stream cut short
  Bytes output;
  std::size_t in_used = 0;
};

// The size of the next piece, given the step's number; 0 is taken as 1.
using PieceSize = std::function<std::size_t(std::size_t step)>;

// Decodes the stream at the start of input in steps whose input and output
// pieces have the given sizes. A step that returns TARROW_MORE with all of
// the input taken and nothing more to give ends the decode as truncated.
Decoded stream_decode(tarrow_decoder* d, tarrow_format format, const Bytes& input,
                      const PieceSize& in_piece, const PieceSize& out_piece);

// tarrow_decompress with room for all of the output.
Decoded whole_decode(tarrow_decoder* d, tarrow_format format, const Bytes& input, std::size_t room);

}  // namespace stream_test
