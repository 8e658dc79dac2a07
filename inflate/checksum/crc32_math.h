// CRC-32 arithmetic done at compile time: the polynomial, x^k modulo it, and
// the multipliers that the carry-less-multiply kernels fold and reduce with.
// All consteval: an out-of-line copy, compiled with one kernel file's
// instruction set, could otherwise be linked into another's.
#pragma once

#include <cstdint>

namespace tarrow::crc32_math {

// The generator x^32 + x^26 + ... + 1 with bit d the coefficient of x^d; its
// low 32 bits reversed are the table kernel's 0xEDB88320.
constexpr std::uint64_t kPoly = 0x104C11DB7;
constexpr std::uint64_t kTopBit = std::uint64_t{1} << 32;

// x^k modulo kPoly, bit d the coefficient of x^d (degree at most 31).
consteval std::uint64_t x_pow_mod(unsigned k) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < k; ++i) {
    r <<= 1;
    if (r & kTopBit) r ^= kPoly;
  }
  return r;
}

// The quotient of x^64 by kPoly (degree 32), for Barrett's reduction. The
// first step takes x^32 * kPoly away from x^64, which leaves kPoly's low
// terms shifted up by 32; the rest is long division within 64 bits.
consteval std::uint64_t x64_div_poly() {
  std::uint64_t quotient = kTopBit;
  std::uint64_t r = (kPoly ^ kTopBit) << 32;
  for (int i = 63; i >= 32; --i) {
    if (r >> i & 1) {
      quotient |= std::uint64_t{1} << (i - 32);
      r ^= kPoly << (i - 32);
    }
  }
  return quotient;
}

consteval std::uint64_t reverse64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (int i = 0; i < 64; ++i) r |= (v >> i & 1) << (63 - i);
  return r;
}

// The kernels keep the data as the stream has it: bit 0 of the first byte is
// the highest power. A 64-bit lane so read, bit j the coefficient of
// x^(63-j), holds a polynomial reversed, and the carry-less product of two
// such lanes, read the same way as 128 bits, is their product times x (its
// bit 127 is always clear). So the lane that multiplies by x^k (modulo the
// generator) holds x^(k-1) mod P, reversed.
consteval std::uint64_t times_x_pow(unsigned k) {
  return reverse64(x_pow_mod(k - 1));
}

// A 128-bit block holds hi * x^64 + lo, hi in its first 8 bytes. Moving it
// d bits further on, onto the block there, multiplies it by x^d: its first
// lane by x^(d+64), its second by x^d.
struct FoldBy {
  std::uint64_t first;
  std::uint64_t second;
};
consteval FoldBy fold_by(unsigned bits) {
  return {times_x_pow(bits + 64), times_x_pow(bits)};
}

// Barrett's reduction of a 64-bit remainder to 32 bits multiplies by the
// quotient x^64 / P and then by P, each shifted up by 31 so that its lane is
// read as above (x^32 of either at bit 0).
constexpr std::uint64_t kBarrettQuotient = reverse64(x64_div_poly() << 31);
constexpr std::uint64_t kBarrettPoly = reverse64(kPoly << 31);

// The low 32 bits of P, reversed, are the table's polynomial.
static_assert(reverse64(kPoly << 31) >> 1 == 0xEDB88320);

}  // namespace tarrow::crc32_math
