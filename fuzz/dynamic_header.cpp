// Reads a dynamic block header bit by bit with a canonical decoder of its own
// (counts per length and symbols in code order), so that it shares nothing
// with the Inflater's tables.
#include "fuzz/dynamic_header.h"

#include <array>

namespace {

constexpr int kMaxCodeLengthBits = 7;
constexpr int kMaxCodeBits = 15;
constexpr int kEndOfBlock = 256;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxLengths = 286 + 30;
constexpr std::array<int, kCodeLengthSymbols> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size, std::size_t bit_pos)
      : data_(data), size_(size), pos_(bit_pos) {}

  // The next n bits, first bit lowest; -1 past the end of the data.
  int bits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      if (pos_ / 8 >= size_) return -1;
      value |= ((data_[pos_ / 8] >> (pos_ % 8)) & 1) << i;
    }
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;
};

// A canonical code as counts per length and the symbols in code order.
struct Code {
  std::array<int, kMaxCodeLengthBits + 1> count{};
  std::array<int, kCodeLengthSymbols> symbol{};
};

Code make_code(const std::array<int, kCodeLengthSymbols>& lengths) {
  Code code;
  for (int len : lengths) ++code.count[len];
  std::array<int, kMaxCodeLengthBits + 2> offset{};
  for (int len = 1; len <= kMaxCodeLengthBits; ++len) {
    offset[len + 1] = offset[len] + code.count[len];
  }
  for (int s = 0; s < kCodeLengthSymbols; ++s) {
    if (lengths[s] != 0) code.symbol[offset[lengths[s]]++] = s;
  }
  return code;
}

// Whether zlib builds decoding tables for these n code lengths: a code that
// is complete, or, where lone_allowed, a single code of length 1. Never for
// a code without any code word (zlib builds none for the code-length code
// then and fails later; the other codes of such a block do not matter here).
bool zlib_builds(const int* lengths, int n, bool lone_allowed) {
  std::array<int, kMaxCodeBits + 1> count{};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  long left = 1;  // code words of the current length still free
  int longest = 0;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - count[len];
    if (left < 0) return false;  // over-subscribed
    if (count[len] != 0) longest = len;
  }
  if (longest == 0) return false;
  return left == 0 || (lone_allowed && longest == 1);
}

// Decodes one symbol, first code bit first; -1 when no symbol matches.
int decode(BitReader& in, const Code& code) {
  int word = 0;   // the bits read so far, as a number, first bit highest
  int first = 0;  // first code word of the current length
  int index = 0;  // index in symbol of that first code word
  for (int len = 1; len <= kMaxCodeLengthBits; ++len) {
    const int bit = in.bits(1);
    if (bit < 0) return -1;
    word |= bit;
    const int count = code.count[len];
    if (word - first < count) return code.symbol[index + word - first];
    index += count;
    first = (first + count) << 1;
    word <<= 1;
  }
  return -1;
}

}  // namespace

bool dynamic_without_distances(const std::uint8_t* data, std::size_t size, std::size_t bit_pos) {
  BitReader in(data, size, bit_pos);
  in.bits(1);  // BFINAL
  if (in.bits(2) != 2) return false;
  const int hlit = in.bits(5);
  const int hdist = in.bits(5);
  const int hclen = in.bits(4);
  if (hlit < 0 || hdist < 0 || hclen < 0) return false;
  const int nl = 257 + hlit;
  const int nd = 1 + hdist;
  if (nl + nd > kMaxLengths) return false;

  std::array<int, kCodeLengthSymbols> cl_lengths{};
  for (int j = 0; j < 4 + hclen; ++j) {
    cl_lengths[kOrder[j]] = in.bits(3);
    if (cl_lengths[kOrder[j]] < 0) return false;
  }
  if (!zlib_builds(cl_lengths.data(), kCodeLengthSymbols, false)) return false;
  const Code code = make_code(cl_lengths);

  std::array<int, kMaxLengths> lengths{};
  int last = 0;
  for (int i = 0; i < nl + nd;) {
    const int sym = decode(in, code);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[i++] = last = sym;
      continue;
    }
    // Symbol 16 repeats the previous length 3..6 times, 17 and 18 give runs
    // of zeros of 3..10 and 11..138.
    const int extra = in.bits(sym == 16 ? 2 : sym == 17 ? 3 : 7);
    if (extra < 0 || (sym == 16 && i == 0)) return false;
    int repeat = (sym == 18 ? 11 : 3) + extra;
    const int value = sym == 16 ? last : 0;
    if (i + repeat > nl + nd) return false;
    while (repeat-- > 0) lengths[i++] = value;
    last = value;
  }

  if (nl <= 257) return false;
  for (int k = 0; k < nd; ++k) {
    if (lengths[nl + k] != 0) return false;
  }
  // The rest of what zlib checks before it takes the block: the end-of-block
  // code, and a literal/length code it can build.
  return lengths[kEndOfBlock] != 0 && zlib_builds(lengths.data(), nl, true);
}
