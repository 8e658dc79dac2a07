// adler32 against zlib's: every size class the block loop distinguishes,
// bytes that make the sums largest, start values whose halves are at or above
// the modulus, unaligned data, and checksums continued across pieces.
#include "inflate/adler32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/engine/sample_data.h"

using namespace tarrow;

namespace engine_test {
namespace {

std::uint32_t zlib_adler32(std::uint32_t start, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(::adler32(start, data, static_cast<uInt>(size)));
}

// Sizes around the engine's 4,096-byte blocks, the 5,552 bytes after which
// 32-bit sums of 0xFF bytes must be reduced, and larger multiples.
constexpr std::size_t kSizes[] = {0,    1,    2,     15,    16,      17,      255,
                                  4095, 4096, 4097,  5551,  5552,    5553,    8191,
                                  8192, 8193, 12289, 65543, 1048576, 1048579, 3 * 5552 + 1};

// 1 starts a checksum; 0 and the all-ones values give the largest sums; the
// halves of 0xFFF1FFF1 equal the modulus and those of 0xFFFFFFFF exceed it.
constexpr std::uint32_t kStarts[] = {1,          0,          0xFFF0FFF0, 0xFFF1FFF1, 0xFFFFFFFF,
                                     0x0000FFFF, 0xFFFF0000, 0x12345678, 0x0001FFF2};

Bytes data_of(int kind, std::size_t size) {
  switch (kind) {
    case 0:
      return make_data(DataKind::kRandom, size, 7);
    case 1:
      return Bytes(size, 0xFF);  // the largest sums
    default:
      return Bytes(size, 0x00);  // a and b grow only by the start value
  }
}

TEST(Adler32Test, EqualsZlibForEverySizeDataAndStart) {
  for (int kind = 0; kind < 3; ++kind) {
    for (const std::size_t size : kSizes) {
      const Bytes data = data_of(kind, size);
      for (const std::uint32_t start : kStarts) {
        // zlib returns 1 for a null pointer whatever the start, so even an
        // empty input is passed by a real pointer.
        const std::uint8_t* p =
            data.empty() ? reinterpret_cast<const std::uint8_t*>("") : data.data();
        ASSERT_EQ(zip_adler32(p, size, start), zlib_adler32(start, p, size))
            << "kind " << kind << ", " << size << " bytes, start " << std::hex << start;
      }
    }
  }
}

TEST(Adler32Test, UnalignedDataAndDefaultStart) {
  const Bytes data = make_data(DataKind::kText, 20000, 3);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    const std::size_t size = data.size() - offset - 5;
    EXPECT_EQ(zip_adler32(data.data() + offset, size), zlib_adler32(1, data.data() + offset, size))
        << "offset " << offset;
  }
}

TEST(Adler32Test, ContinuesAcrossPieces) {
  const Bytes data = make_data(DataKind::kBinary, 30000, 5);
  const std::uint32_t whole = zip_adler32(data.data(), data.size());
  for (const std::size_t cut :
       {std::size_t{1}, std::size_t{4096}, std::size_t{5553}, std::size_t{29999}}) {
    const std::uint32_t first = zip_adler32(data.data(), cut);
    EXPECT_EQ(zip_adler32(data.data() + cut, data.size() - cut, first), whole) << "cut at " << cut;
  }
}

// Where zlib takes a null pointer to mean "give the initial value", ours
// treats an empty input alike whatever the pointer: the start, reduced.
TEST(Adler32Test, NullDataWithNoBytesGivesTheReducedStart) {
  EXPECT_EQ(zip_adler32(nullptr, 0), 1u);
  EXPECT_EQ(zip_adler32(nullptr, 0, 0x00050007), 0x00050007u);
  EXPECT_EQ(zip_adler32(nullptr, 0, 0xFFFFFFFF), 0x000E000Eu);
}

}  // namespace
}  // namespace engine_test
