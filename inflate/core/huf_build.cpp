// The Huffman table builder.
//
// DEFLATE sends a code word's first bit first and the bit input keeps the next
// bit lowest, so tables are indexed by code words with their bits reversed:
// `code` below is always held reversed, and a "reversed increment" steps to the
// next canonical code word.
#include "inflate/core/huf_build.h"

#include <array>

namespace tarrow {

namespace {

constexpr std::int32_t kMaxBits = 16;      // longest code length the builder accepts
constexpr std::int32_t kMaxSymbols = 288;  // literal/length symbols of the fixed code

// Makes a table of 2^bits zeroed entries.
std::unique_ptr<HufTable> make_table(std::int32_t bits) {
  auto table = std::make_unique<HufTable>();
  table->entries.resize(std::size_t{1} << bits);
  return table;
}

}  // namespace

HufList::~HufList() {
  // Unlink one element at a time so that a long chain does not recurse.
  while (next) next = std::move(next->next);
}

HufBuild::HufBuild(const std::int32_t* lengths, std::int32_t n, std::int32_t s,
                   const std::int32_t* base, const std::int32_t* extra, std::int32_t lookup) {
  std::array<std::int32_t, kMaxBits + 1> count{};  // symbols of each length
  std::array<std::int32_t, kMaxBits + 1> width{};  // width[h + 1]: width of level h's table
  std::array<HufTable*, kMaxBits> level{};         // the table of each level
  std::array<std::int32_t, kMaxBits + 1>
      pattern{};                                   // offsets, then the code at which level h began
  std::array<std::int32_t, kMaxSymbols> sorted{};  // symbols by length, then by symbol
  HufNode scratch;                                 // every entry written is a copy of it

  // A table that holds the end-of-block code ends exactly at its length, so
  // reading a block's last code never asks for bits beyond the block.
  const std::int32_t el = n > 256 ? lengths[256] : kMaxBits;

  for (std::int32_t i = 0; i < n; ++i) ++count[lengths[i]];
  if (count[0] == n) return;  // no codes: status 0, no tables, lookup bits 0

  std::int32_t kmin = 1;
  while (count[kmin] == 0) ++kmin;
  std::int32_t g = kMaxBits;
  while (count[g] == 0) --g;
  std::int32_t m = lookup < kmin ? kmin : lookup;
  if (m > g) m = g;

  // y counts the code words of the current length still free.
  std::int32_t y = 1 << kmin;
  for (std::int32_t len = kmin; len < g; ++len, y <<= 1) {
    if ((y -= count[len]) < 0) break;
  }
  if (y < 0 || (y -= count[g]) < 0) {
    status = HUF_OVERSUBSCRIBED;
    lookup_bits = m;
    return;
  }
  // The leftover words of the longest length are placed too (as invalid), so
  // that every slot of every table is written.
  count[g] += y;

  pattern[1] = 0;
  for (std::int32_t len = 2; len <= g; ++len) pattern[len] = pattern[len - 1] + count[len - 1];
  for (std::int32_t i = 0; i < n; ++i) {
    if (lengths[i] != 0) sorted[pattern[lengths[i]]++] = i;
  }
  const std::int32_t nv = pattern[g];
  pattern[0] = 0;

  std::int32_t code = 0;  // current code word, reversed
  std::int32_t next = 0;  // index in sorted of the next symbol
  std::int32_t h = -1;    // current level
  std::int32_t w = 0;     // bits consumed by the levels above level h
  std::int32_t z = 0;     // entries of the most recent table
  HufList* tail = nullptr;

  for (std::int32_t k = kmin; k <= g; ++k) {
    for (std::int32_t a = count[k]; a > 0; --a) {
      // Make tables until the current one reaches k bits.
      while (k > w + width[h + 1]) {
        w += width[h + 1];
        ++h;

        // Widen the table while the words of the next lengths would fill it.
        const std::int32_t limit = (g - w) < m ? (g - w) : m;
        std::int32_t j = k - w;
        std::int32_t f = 1 << j;
        if (f > a) {
          f -= a;
          for (;;) {
            if (++j >= limit) break;
            f <<= 1;
            if (f <= count[w + j]) break;
            f -= count[w + j];
          }
        }
        if (w + j > el && w < el) j = el - w;

        z = 1 << j;
        width[h + 1] = j;
        auto element = std::make_unique<HufList>();
        element->table = make_table(j);
        level[h] = element->table.get();
        if (tail == nullptr) {
          root = std::move(element);
          tail = root.get();
        } else {
          tail->next = std::move(element);
          tail = tail->next.get();
        }

        if (h > 0) {
          pattern[h] = code;
          scratch.operation = 16 + j;
          scratch.code_bits = width[h];
          scratch.sub_table = level[h];
          const std::int32_t slot = (code & ((1 << w) - 1)) >> (w - width[h]);
          level[h - 1]->entries[slot] = scratch;
        }
      }

      scratch.code_bits = k - w;
      if (next >= nv) {
        scratch.operation = HUF_INVALID;
      } else {
        const std::int32_t sym = sorted[next++];
        if (sym < s) {
          scratch.operation = sym < 256 ? 16 : 15;
          scratch.value = sym;
        } else {
          scratch.operation = extra[sym - s];
          scratch.value = base[sym - s];
        }
      }

      // A word shorter than the table's reach fills every slot whose low
      // k - w bits match it.
      for (std::int32_t i = code >> w; i < z; i += 1 << (k - w)) level[h]->entries[i] = scratch;

      std::int32_t bit = 1 << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;

      while ((code & ((1 << w) - 1)) != pattern[h]) {
        w -= width[h];
        --h;
      }
    }
  }

  lookup_bits = width[1];
  status = (y != 0 && g != 1) ? HUF_INCOMPLETE : HUF_COMPLETE;
}

}  // namespace tarrow
