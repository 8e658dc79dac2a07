// Blocks with dynamic Huffman codes: the block header gives the code lengths
// of its literal/length and distance codes, themselves coded with a
// code-length code.
#include <algorithm>
#include <array>

#include "inflate/core/bit_reversal.h"
#include "inflate/core/byte_order.h"
#include "inflate/fast/fast_table.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

namespace {

constexpr std::int32_t kCodeLengthCodes = 19;
constexpr std::int32_t kCodeLengthLookup = 7;
static_assert(kCodeLengthLookup <= kReversalBits);
constexpr std::int32_t kLitLookup = 9;
constexpr std::int32_t kDistLookup = 6;
constexpr std::int32_t kEndOfBlock = 256;  // the literal/length symbol that ends a block

constexpr std::int32_t kRepeatPrevious = 16;   // 3..6 copies of the previous length
constexpr std::int32_t kRepeatZeroShort = 17;  // 3..10 zeros

// Makes a new build's tables current. The list that the owner slot held is no
// longer current by then, so releasing it here is safe.
void install(HufBuild& build, std::unique_ptr<HufList>& owner, const HufList*& current,
             std::int32_t& bits) {
  owner = std::move(build.root);
  current = owner.get();
  bits = build.lookup_bits;
}

// The careful bit input.
struct CarefulBits {
  static constexpr bool kOwnTable = false;  // builds the careful table and installs it
  Inflater& in;

  std::int32_t read(std::int32_t n) {
    in.zip_need_bits(n);
    const auto v = static_cast<std::int32_t>(in.zip_peek_bits(n));
    in.zip_drop_bits(n);
    return v;
  }
  // The code-length table's entries are all final (see read_lengths).
  std::int32_t symbol(const HufTable& table, std::int32_t bits) {
    return in.zip_final_symbol(table, bits);
  }
};

// A 64-bit bit buffer refilled a word at a time, for a header that the input
// is known to hold whole with a word to spare: no read can run out.
struct WordBits {
  static constexpr bool kOwnTable = true;  // decodes with a LengthCodeTable
  const std::uint8_t* in;
  std::uint64_t buf;
  std::uint32_t count;

  void refill() {
    if (count >= 32) return;
    buf |= load_le64(in) << count;
    const std::uint32_t bytes = (63 - count) / 8;
    in += bytes;
    count += 8 * bytes;
  }
  std::int32_t read(std::int32_t n) {
    refill();
    const auto v = static_cast<std::int32_t>(buf & zip_mask_bits[n]);
    buf >>= n;
    count -= static_cast<std::uint32_t>(n);
    return v;
  }
  template <typename Table>
  std::int32_t symbol(const Table& table, std::int32_t bits) {
    refill();
    const auto& entry = table.entries[buf & zip_mask_bits[bits]];
    buf >>= entry.code_bits;
    count -= static_cast<std::uint32_t>(entry.code_bits);
    return entry.value;
  }
  // Takes n bits that the buffer is known to hold.
  std::int32_t take(std::uint32_t n) {
    const auto v = static_cast<std::int32_t>(buf & ((std::uint64_t{1} << n) - 1));
    buf >>= n;
    count -= n;
    return v;
  }
};

// The code-length code's table for the word-wide reading: at most 19 codes of
// at most 7 bits, so one level as wide as the longest code, built on the stack
// instead of by the allocating table builder. It accepts exactly the codes
// that the builder's table would be used for (complete, or a single code of
// length 1) and decodes every index to the same symbol and length: with a
// single length-1 code the other word also decodes to that symbol, as the
// builder's filler entry keeps the value written before it.
struct LengthCodeTable {
  struct Entry {
    std::uint8_t value;
    std::uint8_t code_bits;
  };
  Entry entries[1 << kCodeLengthLookup];
  std::int32_t bits = 0;  // width: the longest code

  bool build(const std::int32_t* lengths) {
    std::int32_t count[FAST_MAX_CODE_BITS + 1] = {};
    for (std::int32_t i = 0; i < kCodeLengthCodes; ++i) ++count[lengths[i]];
    std::int32_t longest = kCodeLengthLookup;
    while (longest > 0 && count[longest] == 0) --longest;
    if (fast_code_status(count, kCodeLengthCodes, longest) != HUF_COMPLETE) return false;
    bits = longest;
    if (longest == 1 && count[1] == 1) {
      std::int32_t sym = 0;
      while (lengths[sym] != 1) ++sym;
      entries[0] = entries[1] = {static_cast<std::uint8_t>(sym), 1};
      return true;
    }
    // Canonical words in order of length, then symbol: the first word of a
    // length follows the last of the length before, appending a 0 bit, so
    // one pass over the symbols hands each the next word of its length. Held
    // reversed, each fills every slot whose low len bits it matches.
    std::int32_t next_word[kCodeLengthLookup + 1];
    next_word[1] = 0;
    for (std::int32_t len = 2; len <= longest; ++len) {
      next_word[len] = (next_word[len - 1] + count[len - 1]) << 1;
    }
    for (std::int32_t sym = 0; sym < kCodeLengthCodes; ++sym) {
      const std::int32_t len = lengths[sym];
      if (len == 0) continue;
      const std::int32_t rev = reverse_short_code(next_word[len]++, len);
      const Entry entry{static_cast<std::uint8_t>(sym), static_cast<std::uint8_t>(len)};
      for (std::int32_t i = rev; i < (1 << longest); i += 1 << len) entries[i] = entry;
    }
    return true;
  }
};

// Reads nl + nd code lengths coded with the code-length code of table, whose
// entries are all final: the value is the symbol. Runs may cross from the
// literal/length lengths into the distance lengths. A repeat of the previous
// length as the first item repeats 0, unless strict refuses it, as zlib does.
template <typename Bits, typename Table>
bool read_runs(Bits& bits, const Table& table, std::int32_t table_bits, ZipCodeLengths& lengths,
               std::int32_t total, bool strict) {
  std::int32_t last = 0;
  for (std::int32_t i = 0; i < total;) {
    const std::int32_t v = bits.symbol(table, table_bits);
    if (v < kRepeatPrevious) {
      lengths[i++] = last = v;
      continue;
    }
    std::int32_t count = 0;
    std::int32_t repeated = 0;
    if (v == kRepeatPrevious) {
      if (strict && i == 0) return false;
      count = 3 + bits.read(2);
      repeated = last;
    } else if (v == kRepeatZeroShort) {
      count = 3 + bits.read(3);
    } else {
      count = 11 + bits.read(7);
    }
    if (i + count > total) return false;
    while (count-- > 0) lengths[i++] = repeated;
    last = repeated;
  }
  return true;
}

// A code-length item takes at most 7 bits of code and 7 of repeat count, and
// a refill leaves at least 32 bits in hand: two items per refill.
constexpr std::int32_t kItemsPerRefill = 2;
static_assert(kItemsPerRefill * (kCodeLengthLookup + 7) <= 32);
// Repeats of 3..6 and 3..10 are stored as that many at once when the lengths
// still to come hold them: the ones past the repeat are written over by the
// items after it.
constexpr std::int32_t kRepeatPreviousMost = 6;
constexpr std::int32_t kRepeatZeroShortMost = 10;

// read_runs for the word-wide bit buffer, with the same results: the refill
// checked once for two items, and repeats stored without a loop.
template <typename Table>
bool read_runs(WordBits& bits, const Table& table, std::int32_t table_bits, ZipCodeLengths& lengths,
               std::int32_t total, bool strict) {
  const std::uint64_t mask = (std::uint64_t{1} << table_bits) - 1;
  std::int32_t* const out = lengths.data();
  std::int32_t last = 0;
  std::int32_t i = 0;
  // count copies of v; a repeat of at most `most`, stored as `most` where
  // the lengths still to come hold them.
  auto repeat = [&](std::int32_t v, std::int32_t count, std::int32_t most) {
    if (count <= most && i + most <= total) {
      std::fill_n(out + i, most, v);
    } else {
      std::fill_n(out + i, count, v);
    }
    i += count;
  };
  // One item; false when it is refused.
  auto item = [&] {
    const auto& entry = table.entries[bits.buf & mask];
    bits.take(entry.code_bits);
    const std::int32_t v = entry.value;
    if (v < kRepeatPrevious) {
      out[i++] = last = v;
      return true;
    }
    if (v == kRepeatPrevious) {
      if (strict && i == 0) return false;
      const std::int32_t count = 3 + bits.take(2);
      if (i + count > total) return false;
      repeat(last, count, kRepeatPreviousMost);
      return true;
    }
    const std::int32_t count = v == kRepeatZeroShort ? 3 + bits.take(3) : 11 + bits.take(7);
    if (i + count > total) return false;
    repeat(0, count, kRepeatZeroShortMost);
    last = 0;
    return true;
  };
  while (i < total) {
    bits.refill();
    if (!item()) return false;
    if (i < total && !item()) return false;
  }
  return true;
}

// The most input bytes a dynamic header can take: 14 bits of counts, 19
// three-bit code-length code lengths, and 316 code lengths of at most 7 bits
// of code and 7 of repeat count each. A refill, made with fewer than 32 bits
// in hand, loads a word from no further than 4 bytes past the bits taken, so
// two words beyond the header are to spare.
constexpr std::size_t kLongestHeader = (14 + 19 * 3 + 316 * 14 + 7) / 8 + 16;

}  // namespace

std::int32_t Inflater::zip_inflate_dynamic(std::uint8_t* buffer, std::int32_t offset,
                                           std::int32_t room) {
  ZipCodeLengths lengths{};
  std::int32_t nl = 0;
  std::int32_t nd = 0;
  if (!zip_read_code_lengths(lengths, nl, nd)) return -1;
  if (!zip_build_dynamic(lengths, nl, nd)) return -1;
  if (room == 0) return 0;
  return zip_inflate_codes(buffer, offset, room);
}

bool Inflater::zip_read_code_lengths(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd) {
  CarefulBits bits{*this};
  return zip_read_lengths(bits, lengths, nl, nd);
}

// The same reading with a word-wide bit buffer where the input holds the
// longest header: no "EOF" can then be raised, so only the bit source differs.
bool Inflater::zip_fast_code_lengths(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd) {
  if (zip_input_size - zip_input_pos < kLongestHeader) {
    return zip_read_code_lengths(lengths, nl, nd);
  }
  WordBits bits{zip_input + zip_input_pos, zip_bit_buf, static_cast<std::uint32_t>(zip_bit_count)};
  const bool accepted = zip_read_lengths(bits, lengths, nl, nd);
  // The header takes more bits than zip_bit_buf held, so the bits left are
  // all from whole bytes after them: give those bytes back.
  zip_input_pos = static_cast<std::size_t>(bits.in - zip_input) - bits.count / 8;
  zip_bit_count = static_cast<std::int32_t>(bits.count % 8);
  zip_bit_buf = static_cast<std::uint32_t>(bits.buf & zip_mask_bits[zip_bit_count]);
  return accepted;
}

template <typename Bits>
bool Inflater::zip_read_lengths(Bits& bits, ZipCodeLengths& lengths, std::int32_t& nl,
                                std::int32_t& nd) {
  // All 14 header bits are consumed before any of them is tested.
  nl = 257 + bits.read(5);
  nd = 1 + bits.read(5);
  const std::int32_t nb = 4 + bits.read(4);
  if (nd > kMaxDistCodes || nl > kMaxLitCodes) return false;

  for (std::int32_t j = 0; j < nb; ++j) lengths[zip_code_length_order[j]] = bits.read(3);
  // A code-length code of one code is not complete, and zlib refuses it, as
  // it refuses a literal/length code without the end-of-block code (checked
  // below); the program's decode takes both.
  if (zip_strict && std::count_if(lengths.begin(), lengths.begin() + kCodeLengthCodes,
                                  [](std::int32_t n) { return n != 0; }) == 1) {
    return false;
  }

  const std::int32_t total = nl + nd;
  if constexpr (Bits::kOwnTable) {
    LengthCodeTable table;
    if (!table.build(lengths.data())) return false;
    // On a copy that can live in registers: the lengths written are 32-bit
    // integers like the bit count, so through the reference every store
    // would make the count be read again.
    Bits local = bits;
    const bool accepted = read_runs(local, table, table.bits, lengths, total, zip_strict);
    bits = local;
    return accepted && (!zip_strict || lengths[kEndOfBlock] != 0);
  } else {
    zip_lit_bits = kCodeLengthLookup;
    HufBuild code_lengths(lengths.data(), kCodeLengthCodes, kCodeLengthCodes, nullptr, nullptr,
                          zip_lit_bits);
    // A code-length code of no codes at all has no table to decode with.
    if (code_lengths.status != HUF_COMPLETE || code_lengths.lookup_bits == 0) return false;
    install(code_lengths, zip_dynamic_lit_list, zip_lit_table, zip_lit_bits);
    // The first level is as wide as the longest code (at most 7 bits), so
    // every entry is final.
    return read_runs(bits, *zip_lit_table->table, zip_lit_bits, lengths, total, zip_strict) &&
           (!zip_strict || lengths[kEndOfBlock] != 0);
  }
}

bool Inflater::zip_build_dynamic(ZipCodeLengths& lengths, std::int32_t nl, std::int32_t nd) {
  zip_lit_bits = kLitLookup;
  HufBuild lit(lengths.data(), nl, 257, zip_length_base, zip_length_extra, zip_lit_bits);
  if (lit.status != HUF_COMPLETE || lit.lookup_bits == 0) return false;
  install(lit, zip_dynamic_lit_list, zip_lit_table, zip_lit_bits);

  for (std::int32_t k = 0; k < nd; ++k) lengths[k] = lengths[nl + k];
  zip_dist_bits = kDistLookup;
  HufBuild dist(lengths.data(), nd, 0, zip_dist_base, zip_dist_extra, zip_dist_bits);
  const std::int32_t dist_status = dist.status;
  install(dist, zip_dynamic_dist_list, zip_dist_table, zip_dist_bits);
  // Without distance codes only a code of literals alone (nl 257) can decode.
  if (zip_dist_bits == 0 && nl > 257) return false;
  return dist_status == HUF_COMPLETE;
}

}  // namespace tarrow
