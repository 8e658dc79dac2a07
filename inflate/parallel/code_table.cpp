// Canonical Huffman tables of two levels and the checked reading of a dynamic
// block's code lengths.
#include "inflate/parallel/code_table.h"

#include "inflate/core/tables.h"

namespace tarrow {

namespace {

std::uint32_t make_entry(std::uint32_t value, std::uint32_t extra, std::uint32_t kind,
                         unsigned bits) {
  return value << 16 | extra << 8 | kind << 5 | bits;
}

// The entry of symbol sym of a code, for a code word of bits bits.
std::uint32_t symbol_entry(unsigned sym, bool literal_length, unsigned bits) {
  if (literal_length) {
    if (sym < 256) return make_entry(sym, 0, kLiteral, bits);
    if (sym == 256) return make_entry(0, 0, kEndOfBlock, bits);
    if (sym > 285) return make_entry(0, 0, kInvalid, bits);
    return make_entry(static_cast<std::uint32_t>(zip_length_base[sym - 257]),
                      static_cast<std::uint32_t>(zip_length_extra[sym - 257]), kBase, bits);
  }
  if (sym > 29) return make_entry(0, 0, kInvalid, bits);
  return make_entry(static_cast<std::uint32_t>(zip_dist_base[sym]),
                    static_cast<std::uint32_t>(zip_dist_extra[sym]), kBase, bits);
}

unsigned reverse_bits(unsigned code, unsigned n) {
  unsigned r = 0;
  for (unsigned i = 0; i < n; ++i) r |= ((code >> i) & 1u) << (n - 1 - i);
  return r;
}

// The code-length code's order and the runs its symbols 16, 17 and 18 make.
constexpr unsigned kCodeLengthCodes = 19;
constexpr unsigned kCodeLengthBits = 7;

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

void build_code_table(const std::uint8_t* lengths, unsigned n, bool literal_length,
                      unsigned root_bits, CodeTable& table) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < n; ++i) ++count[lengths[i]];
  unsigned next_code[kMaxCodeBits + 2] = {};
  count[0] = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    next_code[len + 1] = (next_code[len] + count[len]) << 1;
  }
  // The reversed code word of every symbol, and for every first-level index
  // that longer codes share, the longest of them: it sizes the sub-table.
  std::array<std::uint16_t, 288> reversed{};
  std::array<std::uint8_t, 1u << kLitRootBits> longest{};
  unsigned next[kMaxCodeBits + 2];
  for (unsigned len = 0; len <= kMaxCodeBits + 1; ++len) next[len] = next_code[len];
  const unsigned root_mask = (1u << root_bits) - 1;
  for (unsigned sym = 0; sym < n; ++sym) {
    const unsigned len = lengths[sym];
    if (len == 0) continue;
    reversed[sym] = static_cast<std::uint16_t>(reverse_bits(next[len]++, len));
    if (len > root_bits) {
      std::uint8_t& l = longest[reversed[sym] & root_mask];
      if (len > l) l = static_cast<std::uint8_t>(len);
    }
  }
  std::size_t size = std::size_t{1} << root_bits;
  for (unsigned i = 0; i <= root_mask; ++i) {
    if (longest[i] != 0) size += std::size_t{1} << (longest[i] - root_bits);
  }
  table.root_bits = root_bits;
  table.entries.assign(size, make_entry(0, 0, kInvalid, root_bits));
  std::uint32_t offset = 1u << root_bits;
  for (unsigned i = 0; i <= root_mask; ++i) {
    if (longest[i] == 0) continue;
    const unsigned sub_bits = longest[i] - root_bits;
    table.entries[i] = make_entry(offset, sub_bits, kLink, root_bits);
    for (std::uint32_t k = 0; k < (1u << sub_bits); ++k) {
      table.entries[offset + k] = make_entry(0, 0, kInvalid, sub_bits);
    }
    offset += 1u << sub_bits;
  }
  for (unsigned sym = 0; sym < n; ++sym) {
    const unsigned len = lengths[sym];
    if (len == 0) continue;
    const unsigned rev = reversed[sym];
    if (len <= root_bits) {
      const std::uint32_t e = symbol_entry(sym, literal_length, len);
      for (unsigned i = rev; i <= root_mask; i += 1u << len) table.entries[i] = e;
      continue;
    }
    const std::uint32_t link = table.entries[rev & root_mask];
    const unsigned sub_bits = entry_extra(link);
    const std::uint32_t e = symbol_entry(sym, literal_length, len - root_bits);
    for (unsigned i = rev >> root_bits; i < (1u << sub_bits); i += 1u << (len - root_bits)) {
      table.entries[entry_value(link) + i] = e;
    }
  }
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
  // A one-level table as wide as the longest code-length code (at most 7).
  CodeTable cl;
  build_code_table(cl_lengths, kCodeLengthCodes, true, kCodeLengthBits, cl);

  const unsigned total = out.nl + out.nd;
  unsigned i = 0;
  while (i < total) {
    if (in.buffered() < 16) in.refill();
    const std::uint32_t e = cl.entries[in.peek(kCodeLengthBits)];
    in.drop(entry_bits(e));
    const unsigned sym = entry_value(e);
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
