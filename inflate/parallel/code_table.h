// The checked reading of a dynamic block's header, shared by the block finder
// (which only asks whether a header is valid) and the chunk decoder (which
// builds its decoding tables from the lengths).
#pragma once

#include <array>
#include <cstdint>

#include "inflate/parallel/bit_input.h"

namespace tarrow {

inline constexpr unsigned kMaxCodeBits = 15;

enum class CodeShape { kComplete, kSingle, kEmpty, kIncomplete, kOversubscribed };

// The shape of the canonical code of lengths[0..n).
CodeShape code_shape(const std::uint8_t* lengths, unsigned n);

// The code lengths of a dynamic block: literal/length then distance.
struct DynamicLengths {
  std::array<std::uint8_t, 286 + 30> lengths{};
  unsigned nl = 0;
  unsigned nd = 0;
};

// Reads a dynamic block's header after its three header bits and checks it
// hard: HLIT and HDIST in range, a complete code-length code of more than one
// code, runs that stay within the lengths, a complete literal/length code with
// the end-of-block code, a complete distance code or a single one of length
// one. What it refuses some decoders take; the callers then leave the stretch
// to the careful decode. The input position is after the header on success.
bool read_dynamic_lengths(BitInput& in, DynamicLengths& out);

}  // namespace tarrow
