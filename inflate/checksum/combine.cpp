// Joining checksums without the data. A CRC is a remainder modulo the
// generator: appending n bytes multiplies the first piece's CRC by x^(8n)
// and adds the second's (the pre- and post-inversion of both cancel out).
// Adler-32's two sums extend linearly: every byte of b adds the whole of a's
// byte sum once more to the second sum.
#include "inflate/checksum/combine.h"

#include <array>
#include <cstddef>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow {

namespace {

// Polynomials are held reflected, as the CRC itself: bit 31 is x^0.
constexpr std::uint32_t kGenerator = 0xEDB88320;
constexpr std::uint32_t kOne = 0x80000000;

// a * b modulo the generator.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kGenerator : b >> 1;  // b *= x
  }
  return product;
}

// x^(2^k) modulo the generator for every k an exponent of 8 * 2^64 needs.
constexpr std::size_t kPowers = 67;
constexpr std::array<std::uint32_t, kPowers> make_powers() {
  std::array<std::uint32_t, kPowers> powers{};
  powers[0] = kOne >> 1;  // x^1
  for (std::size_t k = 1; k < kPowers; ++k) powers[k] = multiply(powers[k - 1], powers[k - 1]);
  return powers;
}
constexpr std::array<std::uint32_t, kPowers> kPowersOfX = make_powers();

// x^(8 * bytes) modulo the generator: 8 = 2^3, so bit i of bytes picks
// x^(2^(i + 3)).
std::uint32_t shift_by_bytes(std::uint64_t bytes) {
  std::uint32_t result = kOne;
  for (std::size_t k = 3; bytes != 0; bytes >>= 1, ++k) {
    if (bytes & 1) result = multiply(kPowersOfX[k], result);
  }
  return result;
}

}  // namespace

std::uint32_t zip_crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b) {
  return multiply(shift_by_bytes(size_b), crc_a) ^ crc_b;
}

std::uint32_t zip_adler32_combine(std::uint32_t adler_a, std::uint32_t adler_b,
                                  std::uint64_t size_b) {
  constexpr std::uint64_t m = checksum_impl::kAdlerModulus;
  const std::uint64_t n = size_b % m;
  const std::uint64_t sum_a = (adler_a & 0xFFFF) % m;
  const std::uint64_t sum_b = (adler_b & 0xFFFF) % m;
  const std::uint64_t second_a = (adler_a >> 16) % m;
  const std::uint64_t second_b = (adler_b >> 16) % m;
  // Both first sums start at 1: the joined one counts that 1 once.
  const std::uint64_t sum = (sum_a + sum_b + m - 1) % m;
  // Each of b's n bytes adds a's sum less the shared 1 again.
  const std::uint64_t second = (second_a + second_b + n * ((sum_a + m - 1) % m)) % m;
  return static_cast<std::uint32_t>(second << 16 | sum);
}

}  // namespace tarrow
