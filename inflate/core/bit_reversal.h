// Code words with their bits reversed, as the decoding tables index them: the
// stream sends a code's most significant bit first, into the low end of the
// bit buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarrow {

inline constexpr std::int32_t kReversalBits = 11;

constexpr std::array<std::uint16_t, 1 << kReversalBits> make_reversals() {
  std::array<std::uint16_t, 1 << kReversalBits> r{};
  for (std::int32_t c = 0; c < (1 << kReversalBits); ++c) {
    std::int32_t v = 0;
    for (std::int32_t k = 0; k < kReversalBits; ++k) v |= ((c >> k) & 1) << (kReversalBits - 1 - k);
    r[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(v);
  }
  return r;
}

// The 11-bit numbers, each with its bits reversed.
inline constexpr std::array<std::uint16_t, 1 << kReversalBits> kReversed = make_reversals();

// A code word of length bits, at most 11, reversed: one load.
constexpr std::int32_t reverse_short_code(std::int32_t code, std::int32_t length) {
  return kReversed[static_cast<std::size_t>(code)] >> (kReversalBits - length);
}

// A code word of length bits, at most 15, reversed: its low 11 bits become the
// high ones of a 16-bit reversal, its high bits the low ones.
inline std::int32_t reverse_code(std::int32_t code, std::int32_t length) {
  const auto c = static_cast<std::uint32_t>(code);
  const std::uint32_t r =
      static_cast<std::uint32_t>(kReversed[c & 0x7FF]) << (16 - kReversalBits) |
      static_cast<std::uint32_t>(kReversed[c >> kReversalBits]) >> (2 * kReversalBits - 16);
  return static_cast<std::int32_t>(r >> (16 - length));
}

}  // namespace tarrow
