// The CRC-32 of gzip and zip (reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>


namespace tarrow {

// The CRC-32 of size bytes at data, continuing from start, the CRC of the
// bytes before them (0 for none), so that zip_crc32(b, m, zip_crc32(a, n)) is
// the CRC of a's n bytes followed by b's m; equal to zlib's crc32(start,
// data, size). data may be null when size is 0. The fastest kernel this
// processor runs is chosen on the first call (inflate/checksum/checksum_kernels.h).
std::uint32_t zip_crc32(const std::uint8_t* data, std::size_t size,
                                           std::uint32_t start = 0);

}  // namespace tarrow
