// CRC-32 by the ARMv8 CRC32 instructions, which compute this very CRC (the
// reflected 0xEDB88320) eight bytes at a time; chosen at run time where the
// kernel reports them (HWCAP_CRC32).
#include <arm_acle.h>

#include <cstring>

#include "inflate/checksum/checksum_impl.h"

namespace tarrow::checksum_impl {

namespace {

// The instructions take the stream's bytes lowest first, as a little-endian
// load gives them, which is how AArch64 Linux runs.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

__attribute__((target("+crc"))) std::uint32_t crc32_arm_register(std::uint32_t reg,
                                                                 const std::uint8_t* data,
                                                                 std::size_t size) {
  for (; size >= 8; size -= 8, data += 8) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    reg = __crc32d(reg, word);
  }
  for (; size > 0; --size, ++data) reg = __crc32b(reg, *data);
  return reg;
}

}  // namespace

std::uint32_t crc32_arm(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  return ~crc32_arm_register(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
