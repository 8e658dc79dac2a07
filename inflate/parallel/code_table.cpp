// The checked reading of a dynamic block's code lengths.
#include "inflate/parallel/code_table.h"

#include "inflate/core/bit_reversal.h"
#include "inflate/core/tables.h"

namespace tarrow {

namespace {

constexpr unsigned kCodeLengthCodes = 19;
constexpr unsigned kCodeLengthBits = 7;

// A one-level table of the code-length code, as wide as its longest code
// word may be: each entry is a symbol << 3 | its code word's length.
using CodeLengthTable = std::array<std::uint8_t, 1u << kCodeLengthBits>;

// Fills table from the lengths of a complete code, so that every entry is
// some symbol's.
void build_code_length_table(const std::uint8_t* lengths, CodeLengthTable& table) {
  unsigned count[kCodeLengthBits + 1] = {};
  for (unsigned i = 0; i < kCodeLengthCodes; ++i) ++count[lengths[i]];
  count[0] = 0;
  unsigned next[kCodeLengthBits + 1] = {};
  for (unsigned len = 1; len <= kCodeLengthBits; ++len) {
    next[len] = (next[len - 1] + count[len - 1]) << 1;
  }
  for (unsigned sym = 0; sym < kCodeLengthCodes; ++sym) {
    const unsigned len = lengths[sym];
    if (len == 0) continue;
    const auto rev = static_cast<unsigned>(
        reverse_short_code(static_cast<std::int32_t>(next[len]++), static_cast<std::int32_t>(len)));
    const auto e = static_cast<std::uint8_t>(sym << 3 | len);
    for (unsigned i = rev; i < table.size(); i += 1u << len) table[i] = e;
  }
}

}  // namespace

CodeShape code_shape(const std::uint8_t* lengths, unsigned n) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  if (count[0] == n) return CodeShape::kEmpty;
  std::int32_t left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<std::int32_t>(count[len]);
    if (left < 0) return CodeShape::kOversubscribed;
  }
  if (left == 0) return CodeShape::kComplete;
  return count[0] == n - 1 && count[1] == 1 ? CodeShape::kSingle : CodeShape::kIncomplete;
}

bool read_dynamic_lengths(BitInput& in, DynamicLengths& out) {
  in.refill();
  const unsigned hlit = in.read(5);
  const unsigned hdist = in.read(5);
  const unsigned hclen = in.read(4);
  if (hlit > 29 || hdist > 29) return false;
  out.nl = 257 + hlit;
  out.nd = 1 + hdist;

  std::uint8_t cl_lengths[kCodeLengthCodes] = {};
  in.refill();
  for (unsigned j = 0; j < 4 + hclen; ++j) {
    cl_lengths[zip_code_length_order[j]] = static_cast<std::uint8_t>(in.read(3));
  }
  if (code_shape(cl_lengths, kCodeLengthCodes) != CodeShape::kComplete) return false;
  CodeLengthTable cl;
  build_code_length_table(cl_lengths, cl);

  const unsigned total = out.nl + out.nd;
  unsigned i = 0;
  while (i < total) {
    if (in.buffered() < 16) in.refill();
    const unsigned e = cl[in.peek(kCodeLengthBits)];
    in.drop(e & 7);
    const unsigned sym = e >> 3;
    if (sym < 16) {
      out.lengths[i++] = static_cast<std::uint8_t>(sym);
      continue;
    }
    unsigned repeat = 0;
    std::uint8_t value = 0;
    if (sym == 16) {
      if (i == 0) return false;
      value = out.lengths[i - 1];
      repeat = 3 + in.read(2);
    } else if (sym == 17) {
      repeat = 3 + in.read(3);
    } else {
      repeat = 11 + in.read(7);
    }
    if (repeat > total - i) return false;
    for (unsigned k = 0; k < repeat; ++k) out.lengths[i++] = value;
  }
  if (in.past_end()) return false;
  if (out.lengths[256] == 0) return false;
  if (code_shape(out.lengths.data(), out.nl) != CodeShape::kComplete) return false;
  const CodeShape dist = code_shape(out.lengths.data() + out.nl, out.nd);
  return dist == CodeShape::kComplete || dist == CodeShape::kSingle;
}

}  // namespace tarrow
