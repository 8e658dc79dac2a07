// The careful decode of one Huffman code, a symbol at a time from a bit
// buffer that takes input bytes only as a code needs their bits: a lookup of
// the first kLookBits bits, and a canonical walk bit by bit for longer codes.
// The acceptance rules are those of zlib's inflate: a code is refused when it
// is over-subscribed or incomplete, except an empty code and a lone code of
// one bit, whose unused patterns decode as "invalid" after one bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow::zc {

// The bit buffer of the decode: bits in hold (low first), fed from the input.
struct BitReader {
  const std::uint8_t* next;
  std::size_t have;
  std::uint64_t hold;
  std::uint32_t bits;
  bool starved = false;  // a pull found the input used up

  // Takes one more input byte into hold; false when the input is used up.
  bool pull() {
    if (have == 0) {
      starved = true;
      return false;
    }
    hold |= std::uint64_t{*next++} << bits;
    --have;
    bits += 8;
    return true;
  }
  // Makes at least n bits available, pulling only the bytes that takes.
  bool need(std::uint32_t n) {
    while (bits < n) {
      if (!pull()) return false;
    }
    return true;
  }
  std::uint32_t peek(std::uint32_t n) const {
    return static_cast<std::uint32_t>(hold & ((std::uint64_t{1} << n) - 1));
  }
  void drop(std::uint32_t n) {
    hold >>= n;
    bits -= n;
  }
  std::uint32_t take(std::uint32_t n) {
    const std::uint32_t v = peek(n);
    drop(n);
    return v;
  }
};

inline constexpr std::int32_t kMaxCodeBits = 15;
inline constexpr std::int32_t kLookBits = 9;

// What a decode of a symbol can answer besides the symbol.
inline constexpr std::int32_t kNeedInput = -1;  // the input ended within the code
inline constexpr std::int32_t kInvalidCode = -2;

// How a code's lengths are judged, as the three kinds of code zlib builds.
enum class CodeKind { kCodeLengths, kLiteralLengths, kDistances };

struct CarefulCode {
  // A lookup entry: symbol in the low 16 bits, code length above (0: the
  // code is longer than kLookBits). An unused pattern of an accepted
  // incomplete code is kInvalidEntry, one bit long.
  std::uint32_t lookup[1 << kLookBits];
  std::int16_t count[kMaxCodeBits + 1];
  std::int16_t symbol[288];
  std::uint32_t look_mask;  // the lookup's index bits: up to kLookBits, fewer for short codes

  // Whether zlib takes the code of these n lengths, by their counts alone.
  static bool accepts(const std::uint8_t* lengths, std::int32_t n, CodeKind kind);

  // Builds the code of n lengths; false where zlib refuses it.
  bool build(const std::uint8_t* lengths, std::int32_t n, CodeKind kind);

  // The next symbol, pulling input bytes until its code is in the reader,
  // which keeps it: length gets the code's bits. kNeedInput: the input ended
  // first (the bytes pulled stay in the reader); kInvalidCode: a pattern no
  // symbol takes, one bit long.
  std::int32_t find(BitReader& in, std::uint32_t& length) const;

  // find, then drops the code's bits (an invalid pattern's too).
  std::int32_t decode(BitReader& in, std::uint32_t& length) const {
    const std::int32_t sym = find(in, length);
    if (sym != kNeedInput) in.drop(length);
    return sym;
  }

 private:
  std::int32_t find_long(BitReader& in, std::uint32_t& length) const;
};

// How many entries of its code tables zlib's inflate uses for a code of n
// lengths built with a first level of root bits (inflateCodesUsed).
std::uint32_t zlib_table_entries(const std::uint8_t* lengths, std::int32_t n, std::int32_t root);

// The fixed block's codes, built once.
const CarefulCode& fixed_literal_code();
const CarefulCode& fixed_distance_code();

}  // namespace tarrow::zc
