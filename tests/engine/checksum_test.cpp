// Every CRC-32 and Adler-32 kernel this processor runs against zlib's: all
// lengths up to past each kernel's widest step, then a stride to 70,000, at
// odd alignments, from random and extreme start values, on bytes that make
// the sums largest, and continued across a split.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/checksum_kernels.h"
#include "inflate/checksum/combine.h"
#include "inflate/checksum/crc32.h"
#include "tests/engine/sample_data.h"

using namespace tarrow;

namespace engine_test {
namespace {

enum class Sum { kCrc32, kAdler32 };

struct Kernel {
  Sum sum;
  ZipChecksumKernel kernel;
};

std::vector<Kernel> all_kernels() {
  std::vector<Kernel> kernels;
  for (const ZipChecksumKernel k : zip_crc32_kernels()) kernels.push_back({Sum::kCrc32, k});
  for (const ZipChecksumKernel k : zip_adler32_kernels()) kernels.push_back({Sum::kAdler32, k});
  return kernels;
}

void PrintTo(const Kernel& k, std::ostream* os) {
  *os << (k.sum == Sum::kCrc32 ? "crc32 " : "adler32 ") << zip_checksum_kernel_name(k.kernel);
}

std::string kernel_label(const testing::TestParamInfo<Kernel>& info) {
  std::string name = std::string(info.param.sum == Sum::kCrc32 ? "crc32_" : "adler32_") +
                     zip_checksum_kernel_name(info.param.kernel);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// zlib returns its initial value for a null pointer whatever the start, so
// even an empty input is passed by a real pointer.
const std::uint8_t* non_null(const std::uint8_t* p) {
  static const std::uint8_t kNothing = 0;
  return p != nullptr ? p : &kNothing;
}

constexpr std::size_t kMaxLength = 70000;
constexpr std::size_t kAllLengthsUpTo = 1100;  // past the widest kernel's 1,024-byte minimum
constexpr std::size_t kStride = 263;           // odd, so lengths meet every residue of 8, 16, 64
constexpr std::size_t kMaxOffset = 63;

class ChecksumTest : public testing::TestWithParam<Kernel> {
 protected:
  std::uint32_t ours(const std::uint8_t* p, std::size_t n, std::uint32_t start) const {
    const Kernel& k = GetParam();
    return k.sum == Sum::kCrc32 ? zip_crc32_with(k.kernel, p, n, start)
                                : zip_adler32_with(k.kernel, p, n, start);
  }
  std::uint32_t zlibs(const std::uint8_t* p, std::size_t n, std::uint32_t start) const {
    const auto size = static_cast<uInt>(n);
    return static_cast<std::uint32_t>(GetParam().sum == Sum::kCrc32
                                          ? ::crc32(start, non_null(p), size)
                                          : ::adler32(start, non_null(p), size));
  }
  void expect_equal(const std::uint8_t* p, std::size_t n, std::uint32_t start,
                    const std::string& what) const {
    ASSERT_EQ(ours(p, n, start), zlibs(p, n, start))
        << what << ": " << n << " bytes, start " << std::hex << start;
  }
};

// The Adler-32 kernels reduce their sums every 4,096 (portable), 65,536
// (AVX2) and 131,072 bytes (AVX-512), zlib every 5,552.
constexpr std::size_t kReductionLengths[] = {4095,  4096,   4097,   5552,   65535, 65536,
                                             65537, 131071, 131072, 131073, 262145};
constexpr std::size_t kLongest = 262145;

std::vector<std::size_t> lengths() {
  std::vector<std::size_t> out;
  for (std::size_t n = 0; n <= kAllLengthsUpTo; ++n) out.push_back(n);
  for (std::size_t n = kAllLengthsUpTo + kStride; n <= kMaxLength; n += kStride) out.push_back(n);
  out.insert(out.end(), std::begin(kReductionLengths), std::end(kReductionLengths));
  return out;
}

// Random data at an offset that changes with the length, from a random start.
TEST_P(ChecksumTest, EqualsZlibAtEveryLengthAlignmentAndStart) {
  const Bytes data = make_data(DataKind::kRandom, kLongest + kMaxOffset, 11);
  std::mt19937 random(5);
  for (const std::size_t n : lengths()) {
    const std::size_t offset = n * 7 % (kMaxOffset + 1);
    expect_equal(data.data() + offset, n, static_cast<std::uint32_t>(random()), "random bytes");
  }
}

// All 0xFF bytes give the largest Adler-32 sums, whose 32-bit lanes must not
// overflow between reductions; zero bytes leave only the start to carry. The
// starts are the initial values, all ones, and halves at and above 65521.
TEST_P(ChecksumTest, EqualsZlibForExtremeBytesAndStarts) {
  constexpr std::uint32_t kStarts[] = {0,          1,          0xFFFFFFFF, 0xFFF0FFF0,
                                       0xFFF1FFF1, 0x0000FFFF, 0xFFFF0000, 0x0001FFF2};
  for (const std::uint8_t byte : {std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
    const Bytes data(kLongest, byte);
    std::vector<std::size_t> sizes = {0, 1, 15, 16, 17, 63, 64, 127, 128, 255, 256, 1023, 1024};
    sizes.insert(sizes.end(), std::begin(kReductionLengths), std::end(kReductionLengths));
    for (const std::size_t n : sizes) {
      for (const std::uint32_t start : kStarts) {
        expect_equal(data.data(), n, start, "bytes " + std::to_string(byte));
      }
    }
  }
}

// Megabytes of 0xFF: a kernel that summed too many steps between reductions
// would overflow a 32-bit lane only this far in.
TEST_P(ChecksumTest, EqualsZlibForMegabytesOfTheLargestByte) {
  const Bytes data((std::size_t{4} << 20) + 3, 0xFF);
  for (const std::uint32_t start : {1u, 0xFFF0FFF0u})
    expect_equal(data.data(), data.size(), start, "0xFF");
}

TEST_P(ChecksumTest, EveryAlignmentOfAFewLengths) {
  const Bytes data = make_data(DataKind::kText, 5000 + kMaxOffset, 3);
  for (std::size_t offset = 0; offset <= kMaxOffset; ++offset) {
    for (const std::size_t n : {31, 200, 1500, 5000}) {
      expect_equal(data.data() + offset, n, 0x9E3779B9, "offset " + std::to_string(offset));
    }
  }
}

// The checksum of a then b equals continuing from the checksum of a, with the
// cut anywhere, also inside a kernel's block or step.
TEST_P(ChecksumTest, ContinuesAcrossASplit) {
  const Bytes data = make_data(DataKind::kBinary, 30000, 5);
  const std::uint32_t whole =
      zlibs(data.data(), data.size(), GetParam().sum == Sum::kCrc32 ? 0 : 1);
  std::mt19937 random(9);
  std::vector<std::size_t> cuts = {0, 1, 15, 16, 64, 1024, 4096, 16384, 29999, 30000};
  for (int i = 0; i < 40; ++i) cuts.push_back(random() % data.size());
  for (const std::size_t cut : cuts) {
    const std::uint32_t first = ours(data.data(), cut, GetParam().sum == Sum::kCrc32 ? 0 : 1);
    EXPECT_EQ(ours(data.data() + cut, data.size() - cut, first), whole) << "cut at " << cut;
  }
}

// An empty input gives back the start (reduced, for Adler-32), whatever the
// pointer; zlib instead gives its initial value for a null one.
TEST_P(ChecksumTest, NoBytesGiveTheStart) {
  if (GetParam().sum == Sum::kCrc32) {
    EXPECT_EQ(ours(nullptr, 0, 0), 0u);
    EXPECT_EQ(ours(nullptr, 0, 0xDEADBEEF), 0xDEADBEEFu);
  } else {
    EXPECT_EQ(ours(nullptr, 0, 1), 1u);
    EXPECT_EQ(ours(nullptr, 0, 0x00050007), 0x00050007u);
    EXPECT_EQ(ours(nullptr, 0, 0xFFFFFFFF), 0x000E000Eu);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ChecksumTest, testing::ValuesIn(all_kernels()), kernel_label);

// The public calls use the list's last kernel, and default to the initial
// values.
TEST(ChecksumChoiceTest, PublicCallsUseTheLastKernel) {
  const Bytes data = make_data(DataKind::kText, 3000, 8);
  EXPECT_EQ(zip_crc32(data.data(), data.size()),
            zip_crc32_with(zip_crc32_kernels().back(), data.data(), data.size()));
  EXPECT_EQ(zip_adler32(data.data(), data.size()),
            zip_adler32_with(zip_adler32_kernels().back(), data.data(), data.size()));
  const auto size = static_cast<uInt>(data.size());
  EXPECT_EQ(zip_crc32(data.data(), data.size()),
            static_cast<std::uint32_t>(::crc32(0, data.data(), size)));
  EXPECT_EQ(zip_adler32(data.data(), data.size()),
            static_cast<std::uint32_t>(::adler32(1, data.data(), size)));
  EXPECT_EQ(zip_crc32_kernels().front(), ZipChecksumKernel::kPortable);
  EXPECT_EQ(zip_adler32_kernels().front(), ZipChecksumKernel::kPortable);
}

// A kernel that the processor or the build lacks, or one of the other
// checksum, is refused rather than run.
TEST(ChecksumChoiceTest, RefusesAKernelNotInTheList) {
  const std::uint8_t byte = 1;
  EXPECT_THROW(zip_adler32_with(ZipChecksumKernel::kArmCrc, &byte, 1), std::invalid_argument);
  EXPECT_THROW(zip_crc32_with(ZipChecksumKernel::kX86Avx2, &byte, 1), std::invalid_argument);
}

// Joined checksums equal the checksum of the joined data at every split of
// a sample, and zlib's combine for lengths that no sample could hold (up to
// 2^63 bytes where zlib's z_off_t has 64 bits; 2^31 on Windows, where it is
// a long) and for any valid checksums.
TEST(ChecksumCombineTest, EqualsTheWholeAndZlib) {
  const Bytes data = make_data(DataKind::kText, 5000, 9);
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                            std::size_t{4999}, std::size_t{5000}}) {
    const std::uint8_t* b = data.data() + split;
    const std::size_t size_b = data.size() - split;
    EXPECT_EQ(zip_crc32_combine(zip_crc32(data.data(), split), zip_crc32(b, size_b), size_b),
              zip_crc32(data.data(), data.size()))
        << "split " << split;
    EXPECT_EQ(zip_adler32_combine(zip_adler32(data.data(), split), zip_adler32(b, size_b), size_b),
              zip_adler32(data.data(), data.size()))
        << "split " << split;
  }
  std::mt19937_64 random(31);
  for (int i = 0; i < 2000; ++i) {
    const auto crc_a = static_cast<std::uint32_t>(random());
    const auto crc_b = static_cast<std::uint32_t>(random());
    const std::uint64_t size = (random() >> (random() % 63 + 1)) &
                               static_cast<std::uint64_t>(std::numeric_limits<z_off_t>::max());
    const auto adler_a = static_cast<std::uint32_t>(random() % 65521 << 16 | random() % 65521);
    const auto adler_b = static_cast<std::uint32_t>(random() % 65521 << 16 | random() % 65521);
    const auto z_size = static_cast<z_off_t>(size);
    EXPECT_EQ(zip_crc32_combine(crc_a, crc_b, size), ::crc32_combine(crc_a, crc_b, z_size))
        << "size " << size;
    EXPECT_EQ(zip_adler32_combine(adler_a, adler_b, size),
              ::adler32_combine(adler_a, adler_b, z_size))
        << "size " << size;
  }
}

}  // namespace
}  // namespace engine_test
