// The checksum kernels behind zip_crc32 and zip_adler32, each in the file
// that is compiled for its instruction set; checksum_kernels.cpp chooses.
// Each takes and returns a checksum as zlib does (crc32: 0 starts, adler32: 1).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarrow::checksum_impl {

constexpr std::uint32_t kAdlerModulus = 65521;  // the largest prime below 2^16

// CRC-32 by tables, on the register itself (the CRC without its final
// inversion), so that the vector kernels can finish their last bytes with it.
std::uint32_t crc32_table_register(std::uint32_t reg, const std::uint8_t* data, std::size_t size);

std::uint32_t crc32_portable(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
std::uint32_t adler32_portable(const std::uint8_t* data, std::size_t size, std::uint32_t adler);

#if defined(TARROW_X86_CHECKSUMS)
std::uint32_t crc32_pclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
std::uint32_t crc32_avx_pclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
std::uint32_t crc32_avx2_vpclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
std::uint32_t crc32_avx512_vpclmul(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
std::uint32_t adler32_avx2(const std::uint8_t* data, std::size_t size, std::uint32_t adler);
std::uint32_t adler32_avx512(const std::uint8_t* data, std::size_t size, std::uint32_t adler);
#endif

#if defined(TARROW_ARM_CRC32)
std::uint32_t crc32_arm(const std::uint8_t* data, std::size_t size, std::uint32_t crc);
#endif

}  // namespace tarrow::checksum_impl
