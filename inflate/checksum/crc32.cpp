// CRC-32 by slicing: eight tables, built at compile time, take eight bytes a
// step. Bytes are combined into words by shifts, so the result is the same on
// either byte order.
#include <array>
#include <cstdint>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

constexpr std::uint32_t kReflectedPoly = 0xEDB88320;
constexpr int kSlices = 8;
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

// tables[0][v] is the register after byte v shifts through a zero register;
// tables[k][v] the same followed by k zero bytes, so that one step can
// treat each of eight bytes by how far it is from the step's end.
constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t v = 0; v < 256; ++v) {
    std::uint32_t r = v;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ ((r & 1) ? kReflectedPoly : 0);
    t[0][v] = r;
  }
  for (int k = 1; k < kSlices; ++k) {
    for (std::uint32_t v = 0; v < 256; ++v) {
      const std::uint32_t prev = t[k - 1][v];
      t[k][v] = (prev >> 8) ^ t[0][prev & 0xFF];
    }
  }
  return t;
}
constexpr Tables kTables = make_tables();

std::uint32_t load32_le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

std::uint32_t slice8(std::uint32_t reg, const std::uint8_t* p) {
  const std::uint32_t lo = reg ^ load32_le(p);
  const std::uint32_t hi = load32_le(p + 4);
  return kTables[7][lo & 0xFF] ^ kTables[6][lo >> 8 & 0xFF] ^ kTables[5][lo >> 16 & 0xFF] ^
         kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][hi >> 8 & 0xFF] ^
         kTables[1][hi >> 16 & 0xFF] ^ kTables[0][hi >> 24];
}

}  // namespace

std::uint32_t crc32_table_register(std::uint32_t reg, const std::uint8_t* data, std::size_t size) {
  for (; size >= kSlices; size -= kSlices, data += kSlices) reg = slice8(reg, data);
  for (; size > 0; --size, ++data) reg = (reg >> 8) ^ kTables[0][(reg ^ *data) & 0xFF];
  return reg;
}

std::uint32_t crc32_portable(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  return ~crc32_table_register(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
