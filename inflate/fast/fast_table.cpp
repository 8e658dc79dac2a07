// Builds the packed tables of the fast path from code lengths.
#include "inflate/fast/fast_table.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "inflate/core/bit_reversal.h"
#include "inflate/core/huf_build.h"
#include "inflate/core/tables.h"

namespace tarrow {

namespace {

constexpr std::int32_t kMaxSymbols = 288;

// A symbol's entry without its code bits: the entry of a code of b bits is
// base + b * step, which adds b to both the code-bit count and the bits
// consumed (which already hold the extra bits). Invalid symbols have step 0,
// so their entry stays exactly FAST_INVALID.
struct LeafTemplates {
  std::uint32_t base[kMaxSymbols];
  std::uint32_t step[kMaxSymbols];
};

constexpr std::uint32_t kCodeBitsStep = 1u << 8 | 1u;

// A literal's entry counts only the bits consumed; its bits 8..15 hold the
// next index's width.
constexpr std::uint32_t kNextIndex = static_cast<std::uint32_t>(FAST_LIT_BITS) << 8;

constexpr LeafTemplates literal_length_templates() {
  LeafTemplates t{};
  for (std::int32_t sym = 0; sym < kMaxSymbols; ++sym) {
    t.step[sym] = kCodeBitsStep;
    if (sym < 256) {
      t.base[sym] = static_cast<std::uint32_t>(sym) << 16 | kNextIndex | FAST_SINGLE_LITERAL;
      t.step[sym] = 1;
    } else if (sym == 256) {
      t.base[sym] = FAST_END_OF_BLOCK;
    } else if (zip_length_extra[sym - 257] == HUF_INVALID) {
      t.base[sym] = FAST_INVALID;
      t.step[sym] = 0;
    } else {
      t.base[sym] = static_cast<std::uint32_t>(zip_length_base[sym - 257] - 3) << 24 | FAST_LENGTH |
                    static_cast<std::uint32_t>(zip_length_extra[sym - 257]);
    }
  }
  return t;
}

constexpr LeafTemplates distance_templates() {
  LeafTemplates t{};
  for (std::int32_t sym = 0; sym < kMaxSymbols; ++sym) {
    if (sym < 30) {
      t.base[sym] = static_cast<std::uint32_t>(zip_dist_base[sym]) << 16 |
                    static_cast<std::uint32_t>(zip_dist_extra[sym]);
      t.step[sym] = kCodeBitsStep;
    } else {
      t.base[sym] = FAST_INVALID;
    }
  }
  return t;
}

constexpr LeafTemplates kLiteralLengthLeaves = literal_length_templates();
constexpr LeafTemplates kDistanceLeaves = distance_templates();

inline std::uint32_t leaf(const LeafTemplates& leaves, std::int32_t sym, std::int32_t code_bits) {
  return leaves.base[sym] + static_cast<std::uint32_t>(code_bits) * leaves.step[sym];
}

static_assert(FAST_LIT_BITS <= kReversalBits && FAST_DIST_BITS <= kReversalBits);

// What a code adds to an entry that it ends after a literal, less its bits:
// the second byte and the next index's width, or the length's base, flag and
// extra bits with the one literal before it. 0 for symbols that cannot follow
// a literal in one entry (literals from 128 on, whose top bit would read as
// FAST_SINGLE_LITERAL, end of block, invalid lengths).
constexpr std::array<std::uint32_t, kMaxSymbols> second_templates() {
  std::array<std::uint32_t, kMaxSymbols> t{};
  for (std::int32_t sym = 0; sym < kMaxSymbols; ++sym) {
    if (sym < 128) {
      t[static_cast<std::size_t>(sym)] = static_cast<std::uint32_t>(sym) << 24 | kNextIndex;
    } else if (sym > 256 && zip_length_extra[sym - 257] != HUF_INVALID) {
      t[static_cast<std::size_t>(sym)] = kLiteralLengthLeaves.base[sym] | FAST_ONE_LITERAL;
    }
  }
  return t;
}
constexpr std::array<std::uint32_t, kMaxSymbols> kSecondTemplates = second_templates();

// The literals and lengths whose codes end within the first level, in
// canonical order, so grouped by length. Where a literal and a literal or
// length after it fit in the first level together, the slots that begin with
// the one and go on with the other get one entry for both: the entry is the
// sum of what each code contributes.
struct Followers {
  // Codes that can come first (literals) and second (literals and lengths):
  // the code word as the table indexes it, and the code's part of a joined
  // entry with its own bits counted in. A first literal has two parts: before
  // a literal it counts its bits as consumed only, before a length also as
  // code bits, which the length's extra bits follow.
  std::int32_t firsts = 0;
  std::int32_t seconds = 0;
  std::int32_t first_rev[256];
  std::uint32_t first_part[2][256];
  std::int32_t second_rev[256 + 29];
  std::uint32_t second_part[256 + 29];
  std::uint8_t second_bits[256 + 29];
  // first_end[len], second_end[len]: how many listed codes are len bits or
  // shorter.
  std::int32_t first_end[FAST_LIT_BITS + 1] = {};
  std::int32_t second_end[FAST_LIT_BITS + 1] = {};

  void add(std::int32_t sym, std::int32_t len, std::int32_t rev) {
    const auto bits = static_cast<std::uint32_t>(len);
    if (sym < 256) {
      first_rev[firsts] = rev;
      first_part[0][firsts] = static_cast<std::uint32_t>(sym) << 16 | bits;
      first_part[1][firsts++] = static_cast<std::uint32_t>(sym) << 16 | bits * kCodeBitsStep;
    }
    const std::uint32_t second = kSecondTemplates[static_cast<std::size_t>(sym)];
    if (second != 0) {
      const bool length = sym > 256;
      second_rev[seconds] = rev;
      second_part[seconds] = second + (length ? bits * kCodeBitsStep : bits);
      second_bits[seconds++] = static_cast<std::uint8_t>(len);
    }
  }
  // Closes the codes of length len.
  void end_length(std::int32_t len) {
    first_end[len] = firsts;
    second_end[len] = seconds;
  }

  void join(std::uint32_t* table, std::int32_t first_bits) const {
    const std::int32_t first_size = 1 << first_bits;
    std::int32_t a = 0;  // index in the firsts
    for (std::int32_t len = 1; len < first_bits; ++len) {
      const std::int32_t room = first_bits - len;  // bits left for the second code
      // Second codes shorter than room repeat in the slots: those of room - 1
      // bits in two, half the first level apart, shorter ones in more. Those
      // of exactly room bits, most of the pairs, fill one slot each.
      const std::int32_t repeated = room >= 2 ? second_end[room - 2] : 0;
      const std::int32_t twice = second_end[room - 1];
      const std::int32_t single = second_end[room];
      // Longer first codes leave even less room.
      if (single == 0) break;
      for (; a < first_end[len]; ++a) {
        const std::int32_t rev = first_rev[a];
        std::int32_t b = 0;
        auto entry = [&] {
          const bool length = (second_part[b] & FAST_LENGTH) != 0;
          return first_part[length][a] + second_part[b];
        };
        for (; b < repeated; ++b) {
          const std::uint32_t e = entry();
          const std::int32_t step = 1 << (len + second_bits[b]);
          for (std::int32_t i = rev | second_rev[b] << len; i < first_size; i += step) table[i] = e;
        }
        for (; b < twice; ++b) {
          const std::int32_t i = rev | second_rev[b] << len;
          table[i] = table[i + first_size / 2] = entry();
        }
        for (; b < single; ++b) table[rev | second_rev[b] << len] = entry();
      }
    }
  }
};

}  // namespace

std::int32_t fast_code_status(const std::int32_t* count, std::int32_t n, std::int32_t longest) {
  if (count[0] == n) return FAST_NO_CODES;
  // left: code words still free, in units of the current length.
  std::int32_t left = 1;
  for (std::int32_t len = 1; len <= FAST_MAX_CODE_BITS; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return HUF_OVERSUBSCRIBED;
  }
  // A single code of length 1 counts as complete, like the table builder.
  return left != 0 && longest != 1 ? HUF_INCOMPLETE : HUF_COMPLETE;
}

void fast_count_lengths(const std::int32_t* lengths, std::int32_t n, std::int32_t* count) {
  std::int32_t counts[4][FAST_MAX_CODE_BITS + 1] = {};
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++counts[0][lengths[i]];
    ++counts[1][lengths[i + 1]];
    ++counts[2][lengths[i + 2]];
    ++counts[3][lengths[i + 3]];
  }
  for (; i < n; ++i) ++counts[0][lengths[i]];
  for (std::int32_t len = 0; len <= FAST_MAX_CODE_BITS; ++len) {
    count[len] += counts[0][len] + counts[1][len] + counts[2][len] + counts[3][len];
  }
}

FastCode fast_build(std::uint32_t* table, std::int32_t first_bits, const std::int32_t* lengths,
                    std::int32_t n, bool literal_lengths, bool pairs) {
  const LeafTemplates& leaves = literal_lengths ? kLiteralLengthLeaves : kDistanceLeaves;
  // One pass both counts the lengths and lists the symbols of each length in
  // order, which is the canonical order within a length. Unused symbols come
  // in long runs, skipped four at a time; within a group the zeros are listed
  // too, and never read: a store costs less than a branch on lengths that mix
  // at random. The zeros are counted as what the other lengths leave.
  std::int32_t count[FAST_MAX_CODE_BITS + 1] = {};
  std::uint16_t by_length[FAST_MAX_CODE_BITS + 1][kMaxSymbols];
  auto list = [&](std::int32_t sym) {
    const std::int32_t len = lengths[sym];
    by_length[len][count[len]++] = static_cast<std::uint16_t>(sym);
  };
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    if ((lengths[i] | lengths[i + 1] | lengths[i + 2] | lengths[i + 3]) == 0) continue;
    list(i);
    list(i + 1);
    list(i + 2);
    list(i + 3);
  }
  for (; i < n; ++i) list(i);
  count[0] = n;
  for (std::int32_t len = 1; len <= FAST_MAX_CODE_BITS; ++len) count[0] -= count[len];
  std::int32_t longest = FAST_MAX_CODE_BITS;
  while (longest > 0 && count[longest] == 0) --longest;
  const FastCode code{fast_code_status(count, n, longest), longest};
  const std::int32_t first_size = 1 << first_bits;
  if (code.status == FAST_NO_CODES || code.status == HUF_OVERSUBSCRIBED) {
    for (std::int32_t i = 0; i < first_size; ++i) table[i] = FAST_INVALID;
    return code;
  }

  // Canonical code words are handed out in order of length, then symbol: the
  // next word of a length is one more, and a longer length appends a 0 bit.
  std::int32_t code_word = 0;

  // The first level, by doubling: once the codes of length len are placed,
  // its first 2^len slots are final for every code up to len, and a copy into
  // the next 2^len slots extends them by an index bit that those codes do not
  // look at. Slots that no code reaches stay invalid.
  std::int32_t filled = 2;
  table[0] = table[1] = FAST_INVALID;
  // A code joins another only if both fit in the first level, so codes
  // longer than the first level less the shortest code are not listed.
  Followers followers;
  std::int32_t shortest = 1;
  while (shortest < FAST_MAX_CODE_BITS && count[shortest] == 0) ++shortest;
  const std::int32_t join_longest = pairs ? first_bits - shortest : 0;
  for (std::int32_t len = 1; len <= first_bits; ++len) {
    if (len > 1) {
      std::memcpy(table + filled, table, sizeof(std::uint32_t) * static_cast<std::size_t>(filled));
      filled *= 2;
      code_word <<= 1;
    }
    const bool listed = len <= join_longest;
    for (std::int32_t k = 0; k < count[len]; ++k, ++code_word) {
      const std::int32_t sym = by_length[len][k];
      const std::int32_t rev = reverse_short_code(code_word, len);
      table[rev] = leaf(leaves, sym, len);
      if (listed) followers.add(sym, len, rev);
    }
    if (pairs) followers.end_length(len);
  }

  std::int32_t sub_start = 0;
  std::int32_t sub_bits = 0;
  std::int32_t sub_prefix = -1;
  std::int32_t free_entry = first_size;
  for (std::int32_t len = first_bits + 1; len <= longest; ++len) {
    code_word <<= 1;
    for (std::int32_t k = 0; k < count[len]; ++k, ++code_word) {
      const std::int32_t sym = by_length[len][k];
      const std::int32_t rev = reverse_code(code_word, len);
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
      const std::uint32_t entry = leaf(leaves, sym, len - first_bits);
      for (std::int32_t i = rev >> first_bits; i < (1 << sub_bits); i += 1 << (len - first_bits)) {
        table[sub_start + i] = entry;
      }
    }
  }
  if (pairs) followers.join(table, first_bits);
  return code;
}

}  // namespace tarrow
