#include "inflate/parallel/markers.h"

#include <algorithm>
#include <cstring>

namespace tarrow {

namespace {

// Resolves symbols[0..count) to out in blocks that are read whole before
// their bytes are written, so out may be the symbols' own storage. A block
// without a marker only narrows its symbols; one with markers looks every
// symbol up in a table of the 256 literals followed by the window.
bool resolve_blocks(const std::uint16_t* symbols, std::size_t count, const Window& before,
                    std::uint8_t* out) {
  std::uint8_t table[kMarkerBase + kWindowSize];
  for (unsigned v = 0; v < kMarkerBase; ++v) table[v] = static_cast<std::uint8_t>(v);
  std::memcpy(table + kMarkerBase, before.bytes, kWindowSize);
  // Markers below kMarkerBase + lowest name bytes before the member; none
  // do when the window is whole. Literals wrap around to large values.
  const auto lowest = static_cast<std::uint16_t>(kWindowSize - before.size);
  const auto names_missing = [lowest](std::uint16_t v) {
    return static_cast<std::uint16_t>(v - kMarkerBase) < lowest;
  };
  constexpr std::size_t kBlock = 32;
  bool bad = false;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    // Fixed sizes, so that the copies and the tests compile to vector code.
    std::uint16_t v[kBlock];
    std::memcpy(v, symbols + i, sizeof v);
    std::uint16_t any = 0;
    for (std::size_t k = 0; k < kBlock; ++k) any |= v[k];
    std::uint8_t b[kBlock];
    if (any < kMarkerBase) {
      for (std::size_t k = 0; k < kBlock; ++k) b[k] = static_cast<std::uint8_t>(v[k]);
    } else {
      // The decoder writes nothing above the last marker.
      for (std::size_t k = 0; k < kBlock; ++k) b[k] = table[v[k]];
      if (lowest > 0) {
        std::uint16_t missing = 0;
        for (std::size_t k = 0; k < kBlock; ++k) missing |= names_missing(v[k]);
        bad |= missing != 0;
      }
    }
    std::memcpy(out + i, b, sizeof b);
  }
  // The tail: each symbol is read before its byte is written, at or below it.
  for (; i < count; ++i) {
    const std::uint16_t v = symbols[i];
    bad |= names_missing(v);
    out[i] = table[v];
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
