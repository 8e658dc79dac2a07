// CRC-32 by carry-less multiplication, VEX encoded (this file alone is built
// with -mavx -mpclmul): the same 128-bit kernel as crc32_pclmul.cpp, free of
// the penalty that legacy SSE code pays on some processors while another
// library leaves the upper halves of the vector registers in use.
#include "inflate/checksum/x86/crc32_x86_fold.h"

namespace tarrow::checksum_impl {

std::uint32_t crc32_avx_pclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  if (size < kBlock) return crc32_portable(data, size, crc);
  return ~crc32_fold128(~crc, data, size);
}

}  // namespace tarrow::checksum_impl
