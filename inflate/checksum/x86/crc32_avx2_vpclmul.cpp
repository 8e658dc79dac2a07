// CRC-32 by carry-less multiplication on 256-bit registers (this file alone
// is built with AVX2 and VPCLMULQDQ), for processors that have the wide
// multiply without AVX-512: four registers of two blocks each fold 128 bytes
// a step; what is left below 32 bytes takes the 128-bit kernel, VEX encoded.
#include "inflate/checksum/x86/crc32_x86_fold.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::size_t kWide = 2 * kBlock;  // bytes of one 256-bit register
constexpr unsigned kWideBits = 2 * kBlockBits;
constexpr std::size_t kStep = 4 * kWide;
// Below this the set-up and joining of four wide registers costs more than
// it saves.
constexpr std::size_t kMinSize = 4 * kStep;

__m256i wide_constant(crc32_math::FoldBy k) {
  return _mm256_broadcastsi128_si256(fold_constant(k));
}

__m256i load_wide(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Each of x's two blocks moved by k's distance, added to next.
__m256i fold_wide(__m256i x, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)),
      next);
}

std::uint32_t crc32_fold256(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  using crc32_math::fold_by;
  const __m256i first = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(reg)));
  __m256i x0 = _mm256_xor_si256(load_wide(data), first);
  __m256i x1 = load_wide(data + kWide);
  __m256i x2 = load_wide(data + 2 * kWide);
  __m256i x3 = load_wide(data + 3 * kWide);
  data += kStep;
  size -= kStep;
  const __m256i by_step = wide_constant(fold_by(4 * kWideBits));
  for (; size >= kStep; size -= kStep, data += kStep) {
    x0 = fold_wide(x0, by_step, load_wide(data));
    x1 = fold_wide(x1, by_step, load_wide(data + kWide));
    x2 = fold_wide(x2, by_step, load_wide(data + 2 * kWide));
    x3 = fold_wide(x3, by_step, load_wide(data + 3 * kWide));
  }
  const __m256i by_wide = wide_constant(fold_by(kWideBits));
  __m256i x =
      fold_wide(x0, wide_constant(fold_by(3 * kWideBits)),
                fold_wide(x1, wide_constant(fold_by(2 * kWideBits)), fold_wide(x2, by_wide, x3)));
  for (; size >= kWide; size -= kWide, data += kWide) x = fold_wide(x, by_wide, load_wide(data));
  const __m128i joined =
      _mm_xor_si128(fold(_mm256_castsi256_si128(x), fold_constant(fold_by(kBlockBits))),
                    _mm256_extracti128_si256(x, 1));
  return finish_blocks(joined, data, size);
}

}  // namespace

std::uint32_t crc32_avx2_vpclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  if (size < kBlock) return crc32_portable(data, size, crc);
  if (size < kMinSize) return ~crc32_fold128(~crc, data, size);
  return ~crc32_fold256(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
