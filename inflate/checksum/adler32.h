// The Adler-32 checksum that ends a zlib stream (RFC 1950).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow {

// The Adler-32 of size bytes at data, continuing from start, the checksum of
// the bytes before them (1 for none), so that zip_adler32(b, m, zip_adler32(a, n)) is
// the checksum of a's n bytes followed by b's m. Each half of start is taken
// modulo 65521; both halves of the result are below 65521. data may be null
// when size is 0.
std::uint32_t zip_adler32(const std::uint8_t* data, std::size_t size, std::uint32_t start = 1);

}  // namespace tarrow
