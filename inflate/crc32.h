// The CRC-32 that ends a gzip member (RFC 1952).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow {

// The CRC-32 of size bytes at data, continuing from start, the CRC of the
// bytes before them (0 for none). data may be null when size is 0.
std::uint32_t zip_crc32(const std::uint8_t* data, std::size_t size, std::uint32_t start = 0);

}  // namespace tarrow
