// Multi-byte loads and stores in the stream's byte order, the first byte
// lowest, on any host: a big-endian one swaps the bytes, which its compiler
// folds into a byte-reversing load or store where the processor has one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tarrow {

// An unnamed namespace, as in fast_loop.h: each translation unit, the BMI2
// one included, keeps its own copy.
namespace {

constexpr bool kBigEndianHost = std::endian::native == std::endian::big;
static_assert(kBigEndianHost || std::endian::native == std::endian::little,
              "a mixed-endian host has no single byte swap");

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (kBigEndianHost) v = __builtin_bswap64(v);
  return v;
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (kBigEndianHost) v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace

}  // namespace tarrow
