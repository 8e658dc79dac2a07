// CRC-32 by carry-less multiplication on 128-bit blocks, included by each x86
// kernel file so that every one gets a copy compiled for its own instruction
// set (legacy SSE, or VEX/EVEX encoded). Internal linkage keeps the copies
// apart at link time. The algebra and the constants are in crc32_math.h.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "inflate/checksum/checksum_impl.h"
#include "inflate/checksum/crc32_math.h"

namespace tarrow::checksum_impl {
namespace {

constexpr std::size_t kBlock = 16;  // bytes of one 128-bit block
constexpr unsigned kBlockBits = 128;

__m128i fold_constant(crc32_math::FoldBy k) {
  return _mm_set_epi64x(static_cast<long long>(k.second), static_cast<long long>(k.first));
}

__m128i load_block(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x moved onto the block k's distance further on.
__m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The register of the CRC of a message whose last 16 bytes, after folding,
// are x: x * x^32 modulo P. Its first lane (hi, the higher powers) is
// multiplied by x^96 and added to lo * x^32; the 32 bits that stay above
// x^64 are multiplied by x^64 and added to the rest; Barrett's reduction takes
// the 64-bit remainder to 32.
std::uint32_t reduce_block(__m128i x) {
  using namespace crc32_math;
  const __m128i by96 = _mm_set_epi64x(0, static_cast<long long>(times_x_pow(96)));
  const __m128i by64 = _mm_set_epi64x(0, static_cast<long long>(times_x_pow(64)));
  // lo * x^32: lo moved to bits 32..95; hi * x^96 has no bits below 32.
  const __m128i lo_up = _mm_slli_si128(_mm_srli_si128(x, 8), 4);
  const __m128i t = _mm_xor_si128(_mm_clmulepi64_si128(x, by96, 0x00), lo_up);
  // t's bits 32..63 are the powers x^64..x^95; the product lands in bits 64..127.
  const __m128i u = _mm_xor_si128(_mm_clmulepi64_si128(t, by64, 0x00), t);
  const auto c = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(u, 8)));

  const __m128i quotient = _mm_set_epi64x(0, static_cast<long long>(kBarrettQuotient));
  const __m128i poly = _mm_set_epi64x(0, static_cast<long long>(kBarrettPoly));
  const __m128i high = _mm_cvtsi64_si128(static_cast<long long>(c & 0xFFFFFFFF));
  const __m128i q =
      _mm_and_si128(_mm_clmulepi64_si128(high, quotient, 0x00), _mm_set_epi64x(0, 0xFFFFFFFF));
  const auto qp =
      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_clmulepi64_si128(q, poly, 0x00)));
  return static_cast<std::uint32_t>((c ^ qp) >> 32);
}

// Folds the 16-byte blocks at data into x, one at a time, and returns the
// register of the whole; the bytes after the last whole block go through the
// tables. x already holds the block before data.
std::uint32_t finish_blocks(__m128i x, const std::uint8_t* data, std::size_t size) {
  const __m128i by_block = fold_constant(crc32_math::fold_by(kBlockBits));
  for (; size >= kBlock; size -= kBlock, data += kBlock) {
    x = _mm_xor_si128(fold(x, by_block), load_block(data));
  }
  return crc32_table_register(reduce_block(x), data, size);
}

// The register after size bytes (at least 16) at data, from register reg:
// four blocks folded side by side 64 bytes a step, then joined into one.
std::uint32_t crc32_fold128(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  using crc32_math::fold_by;
  constexpr std::size_t kStep = 4 * kBlock;
  __m128i x0 = _mm_xor_si128(load_block(data), _mm_cvtsi32_si128(static_cast<int>(reg)));
  if (size < kStep) return finish_blocks(x0, data + kBlock, size - kBlock);

  __m128i x1 = load_block(data + kBlock);
  __m128i x2 = load_block(data + 2 * kBlock);
  __m128i x3 = load_block(data + 3 * kBlock);
  data += kStep;
  size -= kStep;
  const __m128i by_step = fold_constant(fold_by(4 * kBlockBits));
  for (; size >= kStep; size -= kStep, data += kStep) {
    x0 = _mm_xor_si128(fold(x0, by_step), load_block(data));
    x1 = _mm_xor_si128(fold(x1, by_step), load_block(data + kBlock));
    x2 = _mm_xor_si128(fold(x2, by_step), load_block(data + 2 * kBlock));
    x3 = _mm_xor_si128(fold(x3, by_step), load_block(data + 3 * kBlock));
  }
  const __m128i joined =
      _mm_xor_si128(_mm_xor_si128(fold(x0, fold_constant(fold_by(3 * kBlockBits))),
                                  fold(x1, fold_constant(fold_by(2 * kBlockBits)))),
                    _mm_xor_si128(fold(x2, fold_constant(fold_by(kBlockBits))), x3));
  return finish_blocks(joined, data, size);
}

}  // namespace
}  // namespace tarrow::checksum_impl
