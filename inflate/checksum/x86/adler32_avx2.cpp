// Adler-32 on 256-bit registers (this file alone is built with -mavx2), VEX
// encoded, so that it keeps its speed after other code has left the upper
// halves of the vector registers in use, where legacy SSE code slows down.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::size_t kVector = 32;
constexpr std::size_t kStep = 2 * kVector;  // bytes summed per loop turn
// Steps summed before the sums are reduced. The byte sums and their running
// total are in 64-bit lanes; a 32-bit lane of the weighted sums grows by at
// most 4 * 255 * (64 + 63) = 129,540 a step.
constexpr std::size_t kStepsPerChunk = 1024;
static_assert(129540ull * kStepsPerChunk < (1ull << 32));

std::uint64_t sum_lanes(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}

// The 32-bit lanes of v added in pairs into 64-bit lanes.
__m256i widen_pairs(__m256i v) {
  return _mm256_add_epi64(_mm256_and_si256(v, _mm256_set1_epi64x(0xFFFFFFFF)),
                          _mm256_srli_epi64(v, 32));
}

struct Sums {
  std::uint64_t a;
  std::uint64_t b;
};

// Adds steps * 64 bytes to the sums. Within a step, byte k counts 64 - k
// times towards b (the weights, a multiply-add of bytes by signed bytes),
// and each step adds 64 times the bytes of all steps before it.
Sums add_steps(Sums s, const std::uint8_t* data, std::size_t steps) {
  const __m256i weights_first =
      _mm256_set_epi8(33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
                      52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64);
  const __m256i weights_second =
      _mm256_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                      23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  __m256i bytes = zero;     // the bytes so far, in the four 64-bit lanes of sad
  __m256i earlier = zero;   // at each step, the bytes of the steps before it
  __m256i weighted = zero;  // the bytes times their weights
  for (std::size_t i = 0; i < steps; ++i, data += kStep) {
    const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + kVector));
    earlier = _mm256_add_epi64(earlier, bytes);
    bytes = _mm256_add_epi64(
        bytes, _mm256_add_epi64(_mm256_sad_epu8(v0, zero), _mm256_sad_epu8(v1, zero)));
    const __m256i w0 = _mm256_madd_epi16(_mm256_maddubs_epi16(v0, weights_first), ones);
    const __m256i w1 = _mm256_madd_epi16(_mm256_maddubs_epi16(v1, weights_second), ones);
    weighted = _mm256_add_epi32(weighted, _mm256_add_epi32(w0, w1));
  }
  const __m256i b = _mm256_add_epi64(_mm256_slli_epi64(earlier, 6), widen_pairs(weighted));
  return {(s.a + sum_lanes(bytes)) % kAdlerModulus,
          (s.b + steps * kStep * s.a + sum_lanes(b)) % kAdlerModulus};
}

}  // namespace

std::uint32_t adler32_avx2(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  Sums s{(start & 0xFFFF) % kAdlerModulus, (start >> 16) % kAdlerModulus};
  while (size >= kStep) {
    const std::size_t steps = size / kStep < kStepsPerChunk ? size / kStep : kStepsPerChunk;
    s = add_steps(s, data, steps);
    data += steps * kStep;
    size -= steps * kStep;
  }
  // Fewer than 64 bytes: a and b stay far below 2^32 without reduction.
  for (; size > 0; --size, ++data) {
    s.a += *data;
    s.b += s.a;
  }
  return static_cast<std::uint32_t>(s.b % kAdlerModulus << 16 | s.a % kAdlerModulus);
}

}  // namespace tarrow::checksum_impl
