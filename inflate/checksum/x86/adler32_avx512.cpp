// Adler-32 on 512-bit registers with the AVX-512 VNNI dot product (this file
// alone is built with AVX-512 F/BW and VNNI): 128 bytes a loop turn, and the
// last bytes as one step of masked loads.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::size_t kVector = 64;
constexpr std::size_t kStep = 2 * kVector;
// Steps summed before the sums are reduced. The byte sums and their running
// total are in 64-bit lanes; a 32-bit lane of a dot product grows by at most
// 4 * 255 * 127 = 129,540 a step, so the two summed stay below 2^32.
constexpr std::size_t kStepsPerChunk = 1024;
static_assert(2 * 129540ull * kStepsPerChunk < (1ull << 32));

struct Sums {
  std::uint64_t a;
  std::uint64_t b;
};

// Byte k of a step counts 128 - k times towards b: its weight 127 - k in the
// dot products (two vectors, 127..64 and 63..0, within a signed byte) and once
// more in the step's byte sum.
struct Weights {
  alignas(kVector) std::int8_t w[kStep];
};
constexpr Weights make_weights() {
  Weights weights{};
  for (std::size_t k = 0; k < kStep; ++k) weights.w[k] = static_cast<std::int8_t>(kStep - 1 - k);
  return weights;
}
constexpr Weights kWeights = make_weights();

// The 32-bit lanes of v added in pairs into 64-bit lanes.
__m512i widen_pairs(__m512i v) {
  return _mm512_add_epi64(_mm512_and_si512(v, _mm512_set1_epi64(0xFFFFFFFF)),
                          _mm512_srli_epi64(v, 32));
}

// Adds steps * 128 bytes to the sums; each step also adds 128 times the
// bytes of all steps before it to b.
Sums add_steps(Sums s, const std::uint8_t* data, std::size_t steps) {
  const __m512i weights0 = _mm512_load_si512(kWeights.w);
  const __m512i weights1 = _mm512_load_si512(kWeights.w + kVector);
  const __m512i zero = _mm512_setzero_si512();
  __m512i bytes = zero;    // the bytes so far, in the eight 64-bit lanes of sad
  __m512i earlier = zero;  // at each step, the bytes of the steps before it
  __m512i dots0 = zero;    // two chains, so that neither waits on the other
  __m512i dots1 = zero;
  for (std::size_t i = 0; i < steps; ++i, data += kStep) {
    const __m512i v0 = _mm512_loadu_si512(data);
    const __m512i v1 = _mm512_loadu_si512(data + kVector);
    earlier = _mm512_add_epi64(earlier, bytes);
    bytes = _mm512_add_epi64(
        bytes, _mm512_add_epi64(_mm512_sad_epu8(v0, zero), _mm512_sad_epu8(v1, zero)));
    dots0 = _mm512_dpbusd_epi32(dots0, v0, weights0);
    dots1 = _mm512_dpbusd_epi32(dots1, v1, weights1);
  }
  const __m512i b = _mm512_add_epi64(_mm512_add_epi64(_mm512_slli_epi64(earlier, 7), bytes),
                                     widen_pairs(_mm512_add_epi32(dots0, dots1)));
  const auto a_sum = static_cast<std::uint64_t>(_mm512_reduce_add_epi64(bytes));
  const auto b_sum = static_cast<std::uint64_t>(_mm512_reduce_add_epi64(b));
  return {(s.a + a_sum) % kAdlerModulus, (s.b + steps * kStep * s.a + b_sum) % kAdlerModulus};
}

// Adds the last size bytes (1 to 127) as one step, loaded under masks that
// read nothing past them. Their weights are 127 - k where size - k is due,
// so b takes size - 127 more times their sum; never negative overall, since
// the weight of the last byte is at least 128 - size.
Sums add_tail(Sums s, const std::uint8_t* data, std::size_t size) {
  const auto mask = [](std::size_t n) {
    return n >= kVector ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
  };
  const __m512i v0 = _mm512_maskz_loadu_epi8(mask(size), data);
  const __m512i v1 =
      _mm512_maskz_loadu_epi8(size > kVector ? mask(size - kVector) : 0, data + kVector);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i dots =
      _mm512_add_epi32(_mm512_dpbusd_epi32(zero, v0, _mm512_load_si512(kWeights.w)),
                       _mm512_dpbusd_epi32(zero, v1, _mm512_load_si512(kWeights.w + kVector)));
  const auto sum = static_cast<std::uint64_t>(_mm512_reduce_add_epi64(
      _mm512_add_epi64(_mm512_sad_epu8(v0, zero), _mm512_sad_epu8(v1, zero))));
  const auto dot = static_cast<std::uint64_t>(_mm512_reduce_add_epi64(widen_pairs(dots)));
  const std::uint64_t b = s.b + size * s.a + dot + size * sum - (kStep - 1) * sum;
  return {(s.a + sum) % kAdlerModulus, b % kAdlerModulus};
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
  if (size > 0) s = add_tail(s, data, size);
  return static_cast<std::uint32_t>(s.b << 16 | s.a);
}

}  // namespace tarrow::checksum_impl
