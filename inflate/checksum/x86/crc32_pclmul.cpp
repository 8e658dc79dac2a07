// CRC-32 by carry-less multiplication, legacy SSE encoding (this file alone
// is built with -msse4.1 -mpclmul), for x86-64 processors without AVX.
#include "inflate/checksum/x86/crc32_x86_fold.h"

namespace tarrow::checksum_impl {

std::uint32_t crc32_pclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  if (size < kBlock) return crc32_portable(data, size, crc);
  return ~crc32_fold128(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
