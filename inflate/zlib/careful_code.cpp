// Building and decoding the careful codes; zlib's table sizes for
// inflateCodesUsed.
#include "inflate/zlib/careful_code.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "inflate/core/bit_reversal.h"
#include "inflate/core/tables.h"

namespace tarrow::zc {

namespace {

constexpr std::uint32_t kInvalidEntry = 0xFFFF;

std::uint32_t entry(std::uint32_t symbol, std::uint32_t length) {
  return symbol | length << 16;
}

// Counts the codes of each length into count[0..kMaxCodeBits], which starts
// at zero. Four tallies side by side: one alone would wait on its own last
// store whenever two lengths in a row are the same, as most are.
template <typename Count>
void count_lengths(const std::uint8_t* lengths, std::int32_t n, Count* count) {
  std::int32_t tally[4][kMaxCodeBits + 1] = {};
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++tally[0][lengths[i]];
    ++tally[1][lengths[i + 1]];
    ++tally[2][lengths[i + 2]];
    ++tally[3][lengths[i + 3]];
  }
  for (; i < n; ++i) ++tally[0][lengths[i]];
  for (std::int32_t len = 0; len <= kMaxCodeBits; ++len)
    count[len] = static_cast<Count>(tally[0][len] + tally[1][len] + tally[2][len] + tally[3][len]);
}

}  // namespace

bool CarefulCode::accepts(const std::uint8_t* lengths, std::int32_t n, CodeKind kind) {
  std::int32_t count[kMaxCodeBits + 1];
  count_lengths(lengths, n, count);
  std::int32_t max = kMaxCodeBits;
  while (max > 0 && count[max] == 0) --max;
  if (max == 0) return true;
  std::int32_t left = 1;
  for (std::int32_t len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  return left == 0 || (kind != CodeKind::kCodeLengths && max == 1);
}

bool CarefulCode::build(const std::uint8_t* lengths, std::int32_t n, CodeKind kind) {
  count_lengths(lengths, n, count);
  std::int32_t max = kMaxCodeBits;
  while (max > 0 && count[max] == 0) --max;
  if (max == 0) {
    // No codes: every pattern fails after one bit, except in a code-length
    // code, where zlib reads each one-bit pattern as the length 0.
    const std::uint32_t e = kind == CodeKind::kCodeLengths ? entry(0, 1) : entry(kInvalidEntry, 1);
    look_mask = 1;
    lookup[0] = lookup[1] = e;
    count[0] = 0;
    return true;
  }
  std::int32_t left = 1;
  for (std::int32_t len = 1; len <= kMaxCodeBits; ++len) {
    left = (left << 1) - count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == CodeKind::kCodeLengths || max != 1)) return false;

  std::int16_t offset[kMaxCodeBits + 2];
  offset[1] = 0;
  for (std::int32_t len = 1; len <= kMaxCodeBits; ++len)
    offset[len + 1] = static_cast<std::int16_t>(offset[len] + count[len]);
  for (std::int32_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) symbol[offset[lengths[i]]++] = static_cast<std::int16_t>(i);
  }

  // Patterns no code takes are left invalid (only a lone one-bit code has
  // one); codes longer than the lookup leave 0, for the walk.
  const std::int32_t look_bits = max < kLookBits ? max : kLookBits;
  look_mask = (1u << look_bits) - 1;
  std::fill_n(lookup, look_mask + 1, left > 0 ? entry(kInvalidEntry, 1) : 0u);
  std::uint32_t code = 0;
  std::int32_t index = 0;
  for (std::int32_t len = 1; len <= kMaxCodeBits; ++len) {
    for (std::int32_t k = 0; k < count[len]; ++k, ++code, ++index) {
      if (len > kLookBits) continue;
      const std::uint32_t e =
          entry(static_cast<std::uint32_t>(symbol[index]), static_cast<std::uint32_t>(len));
      for (std::uint32_t at =
               static_cast<std::uint32_t>(reverse_code(static_cast<std::int32_t>(code), len));
           at <= look_mask; at += 1u << len)
        lookup[at] = e;
    }
    code <<= 1;
  }
  count[0] = 0;
  return true;
}

// The lookup is indexed with whatever bits the reader has, zeros above them:
// an entry no longer than those bits is the code's own.
std::int32_t CarefulCode::find(BitReader& in, std::uint32_t& length) const {
  for (;;) {
    const std::uint32_t e = lookup[in.hold & look_mask];
    const std::uint32_t len = e >> 16;
    if (len != 0 && len <= in.bits) {
      length = len;
      const std::uint32_t sym = e & 0xFFFF;
      return sym == kInvalidEntry ? kInvalidCode : static_cast<std::int32_t>(sym);
    }
    if (len == 0 && in.bits >= kLookBits) return find_long(in, length);
    if (!in.pull()) return kNeedInput;
  }
}

// The canonical code read a bit at a time: at each length, the codes of that
// length are the count[len] values from `first` on.
std::int32_t CarefulCode::find_long(BitReader& in, std::uint32_t& length) const {
  std::int32_t code = 0;
  std::int32_t first = 0;
  std::int32_t index = 0;
  for (std::uint32_t len = 1; len <= kMaxCodeBits; ++len) {
    if (len > in.bits && !in.pull()) return kNeedInput;
    code |= static_cast<std::int32_t>((in.hold >> (len - 1)) & 1);
    const std::int32_t n = count[len];
    if (code - n < first) {
      length = len;
      return symbol[index + code - first];
    }
    index += n;
    first = (first + n) << 1;
    code <<= 1;
  }
  length = 1;
  return kInvalidCode;  // complete codes always end above
}

// zlib's tables: a first level of root bits (at least the shortest code, at
// most the longest), and for each root prefix that longer codes share a
// sub-table just wide enough for the codes not yet placed under it.
std::uint32_t zlib_table_entries(const std::uint8_t* lengths, std::int32_t n, std::int32_t root) {
  std::int32_t count[kMaxCodeBits + 1];
  count_lengths(lengths, n, count);
  std::int32_t max = kMaxCodeBits;
  while (max > 0 && count[max] == 0) --max;
  if (max == 0) return 2;
  std::int32_t min = 1;
  while (count[min] == 0) ++min;
  root = std::clamp(root, min, max);
  std::uint32_t used = 1u << root;
  std::int32_t remaining[kMaxCodeBits + 1];
  std::copy(std::begin(count), std::end(count), remaining);
  std::uint32_t code = 0;
  std::int64_t prefix_seen = -1;
  for (std::int32_t len = 1; len <= max; ++len) {
    for (std::int32_t k = 0; k < count[len]; ++k, ++code) {
      if (len > root && static_cast<std::int64_t>(code >> (len - root)) != prefix_seen) {
        prefix_seen = code >> (len - root);
        std::int32_t curr = len - root;
        std::int32_t left = 1 << curr;
        while (curr + root < max) {
          left -= remaining[curr + root];
          if (left <= 0) break;
          ++curr;
          left <<= 1;
        }
        used += 1u << curr;
      }
      --remaining[len];
    }
    code <<= 1;
  }
  return used;
}

namespace {

CarefulCode make_fixed(bool literals) {
  std::uint8_t lengths[ZIP_FIXED_LIT_SYMBOLS];
  std::int32_t n = 32;
  if (literals) {
    n = ZIP_FIXED_LIT_SYMBOLS;
    for (std::int32_t i = 0; i < n; ++i) {
      lengths[i] = static_cast<std::uint8_t>(zip_fixed_lit_length(i));
    }
  } else {
    std::fill_n(lengths, n, static_cast<std::uint8_t>(ZIP_FIXED_DIST_LENGTH));
  }
  CarefulCode c;
  c.build(lengths, n, literals ? CodeKind::kLiteralLengths : CodeKind::kDistances);
  return c;
}

}  // namespace

const CarefulCode& fixed_literal_code() {
  static const CarefulCode code = make_fixed(true);
  return code;
}

const CarefulCode& fixed_distance_code() {
  static const CarefulCode code = make_fixed(false);
  return code;
}

}  // namespace tarrow::zc
