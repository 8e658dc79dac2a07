// Adler-32 with wide sums, the portable kernel: each block of up to 4,096
// bytes is summed as two dot products, which compilers turn into vector
// multiply-adds (legacy SSE on x86-64), and the modulo is taken once per block.

#include <array>
#include <cstdint>
#include <limits>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::uint32_t kMaxByte = 255;

// Within a block, b grows by each byte times its weight, the number of
// positions from its own to the block's end. The weights are 16-bit so that
// the products fit the multiply-add of 16-bit lanes, and the weighted sum of
// a block of 0xFF bytes must fit a signed 32-bit counter.
constexpr std::size_t kBlock = 4096;
static_assert(kBlock <= std::numeric_limits<std::int16_t>::max());
static_assert(kMaxByte * kBlock * (kBlock + 1) / 2 <=
              std::uint64_t{std::numeric_limits<std::int32_t>::max()});

// kWeights[k] = kBlock - k: a block of m bytes takes the last m weights.
constexpr std::array<std::int16_t, kBlock> make_weights() {
  std::array<std::int16_t, kBlock> weights{};
  for (std::size_t k = 0; k < kBlock; ++k) weights[k] = static_cast<std::int16_t>(kBlock - k);
  return weights;
}
constexpr std::array<std::int16_t, kBlock> kWeights = make_weights();

struct Sums {
  std::uint32_t a;  // 1 plus the bytes, modulo kAdlerModulus
  std::uint32_t b;  // the sum of the values a has taken, modulo kAdlerModulus
};

// Adds m bytes (at most kBlock) to the sums: a grows by their sum, b by m
// times the old a plus byte k weighted m - k.
Sums add_block(Sums s, const std::uint8_t* data, std::size_t m) {
  const std::int16_t* weights = kWeights.data() + (kBlock - m);
  std::uint32_t bytes = 0;
  std::int32_t weighted = 0;
  for (std::size_t k = 0; k < m; ++k) {
    bytes += data[k];
    weighted += static_cast<std::int16_t>(data[k]) * weights[k];
  }
  const std::uint64_t b = s.b + std::uint64_t{m} * s.a + static_cast<std::uint32_t>(weighted);
  return {(s.a + bytes) % kAdlerModulus, static_cast<std::uint32_t>(b % kAdlerModulus)};
}

}  // namespace

std::uint32_t adler32_portable(const std::uint8_t* data, std::size_t size, std::uint32_t start) {
  Sums s{(start & 0xFFFF) % kAdlerModulus, (start >> 16) % kAdlerModulus};
  while (size > 0) {
    const std::size_t m = size < kBlock ? size : kBlock;
    s = add_block(s, data, m);
    data += m;
    size -= m;
  }
  return s.b << 16 | s.a;
}

}  // namespace tarrow::checksum_impl
