// Builds the packed tables of the fast path from code lengths.
#include "inflate/fast_table.h"

#include "inflate/huf_build.h"
#include "inflate/tables.h"

namespace {

constexpr std::int32_t kMaxSymbols = 288;

std::uint32_t leaf(std::int32_t sym, std::int32_t code_bits, bool literal_lengths) {
  const auto bits = static_cast<std::uint32_t>(code_bits);
  if (!literal_lengths) {
    if (sym >= 30) return FAST_INVALID;
    const auto base = static_cast<std::uint32_t>(zip_dist_base[sym]);
    return base << 16 | bits << 8 | (bits + static_cast<std::uint32_t>(zip_dist_extra[sym]));
  }
  if (sym < 256) return static_cast<std::uint32_t>(sym) << 16 | FAST_LITERAL | bits << 8 | bits;
  if (sym == 256) return FAST_END_OF_BLOCK | bits << 8 | bits;
  const std::int32_t extra = zip_length_extra[sym - 257];
  if (extra == HUF_INVALID) return FAST_INVALID;
  const auto base = static_cast<std::uint32_t>(zip_length_base[sym - 257]);
  return base << 16 | bits << 8 | (bits + static_cast<std::uint32_t>(extra));
}

std::int32_t reverse_bits(std::int32_t code, std::int32_t length) {
  std::int32_t r = 0;
  for (std::int32_t i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

}  // namespace

std::int32_t fast_code_status(const std::int32_t* lengths, std::int32_t n) {
  std::int32_t count[FAST_MAX_CODE_BITS + 1] = {};
  for (std::int32_t i = 0; i < n; ++i) ++count[lengths[i]];
  if (count[0] == n) return FAST_NO_CODES;
  std::int32_t longest = FAST_MAX_CODE_BITS;
  while (count[longest] == 0) --longest;
  // left: code words still free, in units of the current length.
  std::int32_t left = 1;
  for (std::int32_t len = 1; len <= FAST_MAX_CODE_BITS; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return HUF_OVERSUBSCRIBED;
  }
  // A single code of length 1 counts as complete, like the table builder.
  return left != 0 && longest != 1 ? HUF_INCOMPLETE : HUF_COMPLETE;
}

std::int32_t fast_build(std::uint32_t* table, std::int32_t first_bits, const std::int32_t* lengths,
                        std::int32_t n, bool literal_lengths) {
  const std::int32_t first_size = 1 << first_bits;
  // Code words that no symbol takes stay invalid.
  for (std::int32_t i = 0; i < first_size; ++i) table[i] = FAST_INVALID;
  const std::int32_t status = fast_code_status(lengths, n);
  if (status == FAST_NO_CODES || status == HUF_OVERSUBSCRIBED) return status;

  std::int32_t count[FAST_MAX_CODE_BITS + 1] = {};
  for (std::int32_t i = 0; i < n; ++i) ++count[lengths[i]];
  std::int32_t offset[FAST_MAX_CODE_BITS + 2] = {};
  for (std::int32_t len = 1; len <= FAST_MAX_CODE_BITS; ++len) {
    offset[len + 1] = offset[len] + count[len];
  }
  std::int32_t sorted[kMaxSymbols];
  for (std::int32_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) sorted[offset[lengths[i]]++] = i;
  }
  std::int32_t longest = FAST_MAX_CODE_BITS;
  while (count[longest] == 0) --longest;

  std::int32_t code = 0;  // canonical code word, first bit highest
  std::int32_t next = 0;  // index in sorted
  std::int32_t sub_start = 0;
  std::int32_t sub_bits = 0;
  std::int32_t sub_prefix = -1;
  std::int32_t free_entry = first_size;
  for (std::int32_t len = 1; len <= longest; ++len, code <<= 1) {
    for (std::int32_t k = 0; k < count[len]; ++k, ++code) {
      const std::int32_t sym = sorted[next++];
      const std::int32_t rev = reverse_bits(code, len);
      if (len <= first_bits) {
        const std::uint32_t entry = leaf(sym, len, literal_lengths);
        for (std::int32_t i = rev; i < first_size; i += 1 << len) table[i] = entry;
        continue;
      }
      const std::int32_t prefix = rev & (first_size - 1);
      if (prefix != sub_prefix) {
        // A new sub-table, wide enough for the longest code under this prefix:
        // widen while the codes still to come would overflow it.
        sub_bits = len - first_bits;
        std::int32_t room = (1 << sub_bits) - (count[len] - k);
        while (room > 0 && first_bits + sub_bits < longest) {
          ++sub_bits;
          room = 2 * room - count[first_bits + sub_bits];
        }
        sub_start = free_entry;
        sub_prefix = prefix;
        free_entry += 1 << sub_bits;
        for (std::int32_t i = sub_start; i < free_entry; ++i) table[i] = FAST_INVALID;
        table[prefix] = static_cast<std::uint32_t>(sub_start) << 16 | FAST_LINK |
                        static_cast<std::uint32_t>(sub_bits) << 8 |
                        static_cast<std::uint32_t>(first_bits);
      }
      const std::uint32_t entry = leaf(sym, len - first_bits, literal_lengths);
      for (std::int32_t i = rev >> first_bits; i < (1 << sub_bits); i += 1 << (len - first_bits)) {
        table[sub_start + i] = entry;
      }
    }
  }
  return status;
}
