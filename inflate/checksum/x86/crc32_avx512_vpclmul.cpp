// CRC-32 by carry-less multiplication on 512-bit registers (this file alone
// is built with AVX-512 F/VL and VPCLMULQDQ): four registers of four blocks
// each fold 256 bytes a step; what is left below 64 bytes takes the 128-bit
// kernel, compiled here EVEX/VEX encoded too.
#include "inflate/checksum/x86/crc32_x86_fold.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::size_t kWide = 4 * kBlock;  // bytes of one 512-bit register
constexpr unsigned kWideBits = 4 * kBlockBits;
// Below this the set-up and joining of four wide registers costs more than
// it saves.
constexpr std::size_t kMinWideSteps = 4 * kWide;

__m512i wide_constant(crc32_math::FoldBy k) {
  return _mm512_broadcast_i32x4(fold_constant(k));
}

__m512i load_wide(const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

// Each of x's four blocks moved by k's distance, added to next.
__m512i fold_wide(__m512i x, __m512i k, __m512i next) {
  constexpr int kXor3 = 0x96;  // a ^ b ^ c as a ternary-logic table
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), next, kXor3);
}

// The four blocks of x joined into the last one.
__m128i join_blocks(__m512i x) {
  using crc32_math::fold_by;
  const __m128i b0 = _mm512_castsi512_si128(x);
  const __m128i b1 = _mm512_extracti32x4_epi32(x, 1);
  const __m128i b2 = _mm512_extracti32x4_epi32(x, 2);
  const __m128i b3 = _mm512_extracti32x4_epi32(x, 3);
  return _mm_xor_si128(_mm_xor_si128(fold(b0, fold_constant(fold_by(3 * kBlockBits))),
                                     fold(b1, fold_constant(fold_by(2 * kBlockBits)))),
                       _mm_xor_si128(fold(b2, fold_constant(fold_by(kBlockBits))), b3));
}

std::uint32_t crc32_fold512(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  using crc32_math::fold_by;
  const __m512i first = _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg)));
  __m512i x0 = _mm512_xor_si512(load_wide(data), first);
  __m512i x1 = load_wide(data + kWide);
  __m512i x2 = load_wide(data + 2 * kWide);
  __m512i x3 = load_wide(data + 3 * kWide);
  data += 4 * kWide;
  size -= 4 * kWide;
  const __m512i by_step = wide_constant(fold_by(4 * kWideBits));
  for (; size >= 4 * kWide; size -= 4 * kWide, data += 4 * kWide) {
    x0 = fold_wide(x0, by_step, load_wide(data));
    x1 = fold_wide(x1, by_step, load_wide(data + kWide));
    x2 = fold_wide(x2, by_step, load_wide(data + 2 * kWide));
    x3 = fold_wide(x3, by_step, load_wide(data + 3 * kWide));
  }
  const __m512i by_wide = wide_constant(fold_by(kWideBits));
  __m512i x =
      fold_wide(x0, wide_constant(fold_by(3 * kWideBits)),
                fold_wide(x1, wide_constant(fold_by(2 * kWideBits)), fold_wide(x2, by_wide, x3)));
  for (; size >= kWide; size -= kWide, data += kWide) x = fold_wide(x, by_wide, load_wide(data));
  return finish_blocks(join_blocks(x), data, size);
}

}  // namespace

std::uint32_t crc32_avx512_vpclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  if (size < kBlock) return crc32_portable(data, size, crc);
  if (size < kMinWideSteps) return ~crc32_fold128(~crc, data, size);
  return ~crc32_fold512(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
