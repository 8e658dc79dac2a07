#include "inflate/parallel/markers.h"

#include <algorithm>
#include <cstring>

namespace tarrow {

namespace {

// Resolves symbols[0..count) to out in blocks that are read whole before
// their bytes are written, so out may be the symbols' own storage. Every
// symbol is one lookup in a table of the 256 literals followed by the window,
// without a branch; a marker below `lowest` names a byte before the member.
bool resolve_blocks(const std::uint16_t* symbols, std::size_t count, const Window& before,
                    std::uint8_t* out) {
  std::uint8_t table[kMarkerBase + kWindowSize];
  for (unsigned v = 0; v < kMarkerBase; ++v) table[v] = static_cast<std::uint8_t>(v);
  std::memcpy(table + kMarkerBase, before.bytes, kWindowSize);
  const std::size_t lowest = kWindowSize - before.size;
  constexpr std::size_t kBlock = 64;
  bool bad = false;
  std::size_t i = 0;
  for (; i < count; i += kBlock) {
    const std::size_t n = std::min(kBlock, count - i);
    std::uint16_t v[kBlock];
    std::memcpy(v, symbols + i, n * sizeof v[0]);
    std::uint8_t b[kBlock];
    for (std::size_t k = 0; k < n; ++k) {
      b[k] = table[v[k]];  // the decoder writes nothing above the last marker
      // Literals wrap around to large values and pass.
      bad |= static_cast<std::size_t>(v[k] - kMarkerBase) < lowest;
    }
    std::memcpy(out + i, b, n);
  }
  return !bad;
}

}  // namespace

bool resolve_in_place(std::uint16_t* symbols, std::size_t count, const Window& before) {
  return resolve_blocks(symbols, count, before, reinterpret_cast<std::uint8_t*>(symbols));
}

bool resolve_into(const std::uint16_t* symbols, std::size_t count, const Window& before,
                  std::uint8_t* out) {
  return resolve_blocks(symbols, count, before, out);
}

}  // namespace tarrow
