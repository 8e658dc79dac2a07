// Checksums of two pieces joined, from each piece's checksum and the second
// piece's length alone, so that pieces checked apart (on several threads, or
// by callers of zlib's combine calls) give the checksum of the whole.
#pragma once

#include <cstdint>

namespace tarrow {

// The CRC-32 of a followed by b, given crc_a = zip_crc32(a), crc_b =
// zip_crc32(b) and b's length in bytes.
std::uint32_t zip_crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t size_b);

// The Adler-32 of a followed by b, given each one's Adler-32 and b's length.
// As zlib's combine, each half of the inputs is taken modulo 65521.
std::uint32_t zip_adler32_combine(std::uint32_t adler_a, std::uint32_t adler_b,
                                  std::uint64_t size_b);

}  // namespace tarrow
