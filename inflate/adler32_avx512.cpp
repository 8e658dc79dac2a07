// Adler-32 on 512-bit registers with the AVX-512 VNNI dot product (this file
// alone is built with AVX-512 F/BW and VNNI): 128 bytes a loop turn, the rest
// by the AVX2 kernel.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "inflate/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::size_t kVector = 64;
constexpr std::size_t kStep = 2 * kVector;
// As in the AVX2 kernel: per step a 64-bit lane of the byte sums grows by at
// most 2 * 8 * 255 = 4,080 and a 32-bit lane of the dot products by at most
// 2 * 4 * 255 * 64 = 130,560; their totals over 256 steps fit 32 bits.
constexpr std::size_t kStepsPerChunk = 256;
static_assert(4080ull * kStepsPerChunk * kStepsPerChunk / 2 < (1ull << 32));
static_assert(130560ull * kStepsPerChunk < (1ull << 32));

struct Sums {
  std::uint64_t a;
  std::uint64_t b;
};

std::uint64_t sum_lanes(__m512i v) {
  return static_cast<std::uint32_t>(_mm512_reduce_add_epi32(v));
}

// Weights 64 down to 1, byte 0 first.
__m512i make_weights() {
  alignas(64) std::int8_t w[kVector];
  for (std::size_t k = 0; k < kVector; ++k) w[k] = static_cast<std::int8_t>(kVector - k);
  return _mm512_load_si512(w);
}

// Adds steps * 128 bytes to the sums. Within a step byte k of the first
// vector counts 128 - k times towards b, 64 more than byte k of the second:
// both take the dot product with the weights 64..1, and the first vector's
// bytes are counted once more, 64 times.
Sums add_steps(Sums s, const std::uint8_t* data, std::size_t steps) {
  const __m512i weights = make_weights();
  const __m512i zero = _mm512_setzero_si512();
  __m512i bytes = zero;    // the bytes so far, in the eight 64-bit lanes of sad
  __m512i earlier = zero;  // at each step, the bytes of the steps before it
  __m512i first = zero;    // the bytes of each step's first vector
  __m512i dots0 = zero;    // two chains, so that neither waits on the other
  __m512i dots1 = zero;
  for (std::size_t i = 0; i < steps; ++i, data += kStep) {
    const __m512i v0 = _mm512_loadu_si512(data);
    const __m512i v1 = _mm512_loadu_si512(data + kVector);
    const __m512i s0 = _mm512_sad_epu8(v0, zero);
    earlier = _mm512_add_epi32(earlier, bytes);
    first = _mm512_add_epi32(first, s0);
    bytes = _mm512_add_epi32(bytes, _mm512_add_epi32(s0, _mm512_sad_epu8(v1, zero)));
    dots0 = _mm512_dpbusd_epi32(dots0, v0, weights);
    dots1 = _mm512_dpbusd_epi32(dots1, v1, weights);
  }
  const std::uint64_t b = s.b + steps * kStep * s.a + kStep * sum_lanes(earlier) +
                          kVector * sum_lanes(first) + sum_lanes(_mm512_add_epi32(dots0, dots1));
  return {(s.a + sum_lanes(bytes)) % kAdlerModulus, b % kAdlerModulus};
}

}  // namespace

std::uint32_t adler32_avx512(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  Sums s{(start & 0xFFFF) % kAdlerModulus, (start >> 16) % kAdlerModulus};
  while (size >= kStep) {
    const std::size_t steps = size / kStep < kStepsPerChunk ? size / kStep : kStepsPerChunk;
    s = add_steps(s, data, steps);
    data += steps * kStep;
    size -= steps * kStep;
  }
  return adler32_avx2(data, size, static_cast<std::uint32_t>(s.b << 16 | s.a));
}

}  // namespace tarrow::checksum_impl
