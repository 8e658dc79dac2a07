#include "inflate/parallel/markers.h"

namespace tarrow {

namespace {

// A symbol's byte: a literal stands for itself, a marker for its window byte.
// A window of all kWindowSize bytes has every marker valid.
inline bool resolve_one(std::uint16_t v, const Window& before, std::size_t lowest,
                        std::uint8_t& out) {
  if (v < kMarkerBase) {
    out = static_cast<std::uint8_t>(v);
    return true;
  }
  const std::size_t at = v - kMarkerBase;
  out = before.bytes[at];
  return at >= lowest;
}

}  // namespace

bool resolve_in_place(std::uint16_t* symbols, std::size_t count, const Window& before) {
  auto* out = reinterpret_cast<std::uint8_t*>(symbols);
  const std::size_t lowest = kWindowSize - before.size;
  bool valid = true;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t b;
    valid &= resolve_one(symbols[i], before, lowest, b);
    out[i] = b;
  }
  return valid;
}

bool resolve_into(const std::uint16_t* symbols, std::size_t count, const Window& before,
                  std::uint8_t* out) {
  const std::size_t lowest = kWindowSize - before.size;
  bool valid = true;
  for (std::size_t i = 0; i < count; ++i) valid &= resolve_one(symbols[i], before, lowest, out[i]);
  return valid;
}

}  // namespace tarrow
