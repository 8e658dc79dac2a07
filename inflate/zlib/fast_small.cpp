// The fast loop for a small stream decoded into a buffer of its own size (a
// git object's, uncompress's). The fast loop needs room beyond the symbols
// it writes, which such a buffer does not have, so its last few hundred
// bytes would all go through the exact tail. Where the call's whole room
// fits the scratch buffer and nothing comes before (no history, no output
// yet), the block is decoded there instead and copied out; if it turns out
// longer than the room, the decode is dropped and the usual path runs.
#include <cstring>

#include "inflate/zlib/machine.h"

namespace tarrow::zc {

namespace {

// The room the fast loop needs beyond its last symbol to run up to it: at
// least its own slack (kOutputSlack in fast_loop.h, 315 bytes). With less it
// would only stop sooner.
constexpr std::size_t kSmallSlack = 320;
constexpr std::size_t kSmallRoom = State::kScratchSize - kSmallSlack;

}  // namespace

bool fast_small(State& s, Call& c) {
  if (s.back_mode || s.small_refused || c.put != c.begin || s.whave != 0 || c.left == 0 ||
      c.left > kSmallRoom)
    return false;
  if (!fast_ready(s, c)) return false;
  ZipOutput out{nullptr, s.scratch, c.left + kSmallSlack, 0};
  FastInput in{c.in.next, c.in.have, 0, static_cast<std::uint32_t>(c.in.hold),
               static_cast<std::int32_t>(c.in.bits)};
  const FastHistory history{nullptr, 0, 0};
  const FastDecoder::Stop stop = s.fast.decoder.decode(in, out, history, false);
  if (stop == FastDecoder::Stop::kInvalid || out.produced > c.left || out.produced == 0) {
    s.small_refused = true;
    return false;
  }
  std::memcpy(c.put, s.scratch, out.produced);
  c.put += out.produced;
  c.left -= out.produced;
  c.in.next += in.pos;
  c.in.have -= in.pos;
  c.in.hold = in.bit_buf;
  c.in.bits = static_cast<std::uint32_t>(in.bit_count);
  s.small_refused = true;  // once a call: what is left is the careful path's
  if (stop == FastDecoder::Stop::kEndOfBlock) {
    s.back = -1;
    s.mode = Mode::kType;
  }
  return true;
}

}  // namespace tarrow::zc
