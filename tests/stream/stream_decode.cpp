// The piecewise streaming decode and the whole-buffer one of stream_decode.h.
#include "tests/stream/stream_decode.h"

#include <algorithm>
#include <stdexcept>

namespace stream_test {

Decoded stream_decode(tarrow_decoder* d, tarrow_format format, const Bytes& input,
                      const PieceSize& in_piece, const PieceSize& out_piece) {
  Decoded r;
  r.status = tarrow_stream_begin(d, format);
  if (r.status != TARROW_OK) return r;
  Bytes piece;
  std::size_t pos = 0;
  for (std::size_t step = 0;; ++step) {
    // Clipped to what is left: 10 bytes in pieces of 7 go in as 7, 3, then 0 if each is taken
    // whole, and the empty steps still drain pending output.
    const std::size_t in_n = std::min(std::max<std::size_t>(in_piece(step), 1), input.size() - pos);
    // Refilled every step, so a byte counted in got but never written shows as 0xA5, not as a
    // leftover of the last piece.
    piece.assign(std::max<std::size_t>(out_piece(step), 1), 0xA5);
    std::size_t used = 0;
    std::size_t got = 0;
    r.status =
        tarrow_stream_step(d, input.data() + pos, in_n, &used, piece.data(), piece.size(), &got);
    if (used > in_n || got > piece.size()) throw std::logic_error("step beyond its buffers");
    pos += used;
    r.output.insert(r.output.end(), piece.begin(), piece.begin() + static_cast<long>(got));
    if (r.status != TARROW_MORE) break;
    if (used < in_n && got < piece.size()) throw std::logic_error("TARROW_MORE with both left");
    // A full output piece may mean more is pending, so only spare room with no input left counts
    // as truncation.
    if (pos == input.size() && got < piece.size()) {
      r.status = TARROW_TRUNCATED;
      break;
    }
  }
  r.in_used = pos;
  return r;
}

Decoded whole_decode(tarrow_decoder* d, tarrow_format format, const Bytes& input,
                     std::size_t room) {
  Decoded r;
  r.output.resize(room);
  std::size_t size = 0;
  r.status = tarrow_decompress(d, format, input.data(), input.size(), r.output.data(), room,
                               &r.in_used, &size);
  // Cut to the reported size on errors too, so partial output can be compared with the piecewise
  // decode's.
  r.output.resize(size);
  return r;
}

}  // namespace stream_test
