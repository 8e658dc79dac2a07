// The kernels behind zip_crc32 and zip_adler32, for tests and benchmarks
// that run or time each one the processor can run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>


namespace tarrow {

enum class ZipChecksumKernel : std::uint8_t {
  kPortable,          // tables (CRC-32), plain C++ sums (Adler-32): every processor
  kX86Pclmul,         // CRC-32: carry-less multiplication, SSE4.1 + PCLMUL
  kX86AvxPclmul,      // CRC-32: the same, VEX encoded (AVX + PCLMUL)
  kX86Avx2Vpclmul,    // CRC-32: 256-bit carry-less multiplication (AVX2 + VPCLMULQDQ)
  kX86Avx512Vpclmul,  // CRC-32: 512-bit carry-less multiplication (AVX-512 F/VL + VPCLMULQDQ)
  kX86Avx2,           // Adler-32: 256-bit sums (AVX2)
  kX86Avx512Vnni,     // Adler-32: 512-bit dot products (AVX-512 BW + VNNI)
  kArmCrc,            // CRC-32: the ARMv8 CRC32 instructions
};

// The kernels of each checksum that this build has and this processor can
// run, kPortable first; the last is the one zip_crc32 / zip_adler32 use.
std::span<const ZipChecksumKernel> zip_crc32_kernels();
std::span<const ZipChecksumKernel> zip_adler32_kernels();

// A short name for reports, such as "avx512-vpclmul".
const char* zip_checksum_kernel_name(ZipChecksumKernel kernel);

// zip_crc32 and zip_adler32 computed by the given kernel; throws
// std::invalid_argument for a kernel not in the list above.
std::uint32_t zip_crc32_with(ZipChecksumKernel kernel, const std::uint8_t* data,
                                                std::size_t size, std::uint32_t start = 0);
std::uint32_t zip_adler32_with(ZipChecksumKernel kernel,
                                                  const std::uint8_t* data, std::size_t size,
                                                  std::uint32_t start = 1);

}  // namespace tarrow
