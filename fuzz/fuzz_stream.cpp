// fuzz-stream: arbitrary bytes decoded by tarrow_stream_step in pieces whose
// sizes the input chooses, against one tarrow_decompress of the same bytes
// with room for all of its output: the same status (TARROW_TRUNCATED for a
// stream step that wants more input when there is none), the same bytes, and
// where the stream ends, the same end. Any breach traps.
//
// Input: a control byte (format, preset dictionary, piece size range), three
// bytes that seed the piece sizes, then the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarrow.h"

namespace {

constexpr std::size_t kControlBytes = 4;
constexpr std::size_t kMaxInput = 8192;
// Room for the whole-buffer decode: about 1,032 output bytes per input byte
// at most, so every input below kMaxInput fits.
constexpr std::size_t kRoom = kMaxInput * 1040;
constexpr std::uint8_t kWithDictionary = 0x04;
// After this many steps without the stream ending, a decode has failed to
// make progress.
constexpr std::size_t kMaxSteps = kRoom + kMaxInput + 16;

void check(bool ok) {
  if (!ok) std::abort();
}

// Piece sizes from 1 to a bound of 2^0 .. 2^16, drawn by xorshift.
struct Pieces {
  std::uint32_t state;
  std::uint32_t in_bound;
  std::uint32_t out_bound;
  std::size_t next(std::uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return 1 + state % bound;
  }
};

std::vector<std::uint8_t> dictionary() {
  std::vector<std::uint8_t> d;
  const char* words = "the window of a decoder holds bytes and Huffman codes ";
  while (d.size() < 40000) d.insert(d.end(), words, words + std::strlen(words));
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes || size > kMaxInput + kControlBytes) return 0;
  static tarrow_decoder* const d = tarrow_decoder_new();
  static const std::vector<std::uint8_t> dict = dictionary();
  static std::vector<std::uint8_t> whole(kRoom);
  static std::vector<std::uint8_t> streamed(kRoom);
  const std::uint8_t control = data[0];
  const auto format = static_cast<tarrow_format>((control & 3) % 3);
  check(tarrow_set_dictionary(d, dict.data(), (control & kWithDictionary) ? dict.size() : 0) ==
        TARROW_OK);
  Pieces pieces{static_cast<std::uint32_t>(data[1] | data[2] << 8 | data[3] << 16) | 1,
                1u << ((control >> 3) % 17), 1u << ((control >> 3) * 7 % 17)};
  const std::uint8_t* in = data + kControlBytes;
  const std::size_t in_size = size - kControlBytes;

  std::size_t whole_used = 0;
  std::size_t whole_size = 0;
  const tarrow_status expected = tarrow_decompress(d, format, in, in_size, whole.data(),
                                                   whole.size(), &whole_used, &whole_size);
  check(expected != TARROW_OUTPUT_FULL && expected != TARROW_MORE);

  check(tarrow_stream_begin(d, format) == TARROW_OK);
  std::size_t pos = 0;
  std::size_t produced = 0;
  tarrow_status s = TARROW_MORE;
  for (std::size_t step = 0; s == TARROW_MORE; ++step) {
    check(step < kMaxSteps);
    const std::size_t n = std::min(pieces.next(pieces.in_bound), in_size - pos);
    const std::size_t room = std::min(pieces.next(pieces.out_bound), kRoom - produced);
    std::size_t used = 0;
    std::size_t got = 0;
    s = tarrow_stream_step(d, in + pos, n, &used, streamed.data() + produced, room, &got);
    check(used <= n && got <= room);
    pos += used;
    produced += got;
    if (s == TARROW_MORE) {
      check(used == n || got == room);
      if (pos == in_size && got < room) s = TARROW_TRUNCATED;
    }
  }
  check(s == expected);
  check(produced == whole_size);
  check(std::memcmp(streamed.data(), whole.data(), produced) == 0);
  if (s == TARROW_OK) check(pos == whole_used);
  return 0;
}
