// The calls beside the decode: status texts, the version, and the checksums
// against zlib's on a few buffers (the checksum kernels have their own tests).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <set>
#include <string>

#include "tests/api/api_support.h"

namespace api_test {
namespace {

constexpr tarrow_status kStatuses[] = {
    TARROW_OK,           TARROW_BAD_DATA,        TARROW_TRUNCATED, TARROW_OUTPUT_FULL,
    TARROW_BAD_CHECKSUM, TARROW_NEED_DICTIONARY, TARROW_NO_MEMORY};

TEST(StatusTextTest, EveryStatusHasItsOwnText) {
  std::set<std::string> texts;
  for (const tarrow_status s : kStatuses) {
    const char* text = tarrow_status_text(s);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(std::strlen(text), 0u) << static_cast<int>(s);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(kStatuses));
  // A value that names no status (7 is still within the enum's range of
  // values) gets a text too.
  EXPECT_NE(tarrow_status_text(static_cast<tarrow_status>(7)), nullptr);
}

TEST(VersionTest, LinkedVersionIsTheHeaders) {
  EXPECT_STREQ(tarrow_version(), TARROW_VERSION_STRING);
  const std::string parts = std::to_string(TARROW_VERSION_MAJOR) + "." +
                            std::to_string(TARROW_VERSION_MINOR) + "." +
                            std::to_string(TARROW_VERSION_PATCH);
  EXPECT_EQ(parts, TARROW_VERSION_STRING);
}

TEST(ChecksumTest, SameAsZlib) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{15}, std::size_t{5552},
                                 std::size_t{5553}, std::size_t{100003}}) {
    SCOPED_TRACE(size);
    const Bytes data = engine_test::make_data(engine_test::DataKind::kRandom, size, 8);
    const auto n = static_cast<uInt>(size);
    EXPECT_EQ(tarrow_crc32(0, data.data(), size), crc32(0, data.data(), n));
    EXPECT_EQ(tarrow_adler32(1, data.data(), size), adler32(1, data.data(), n));
    // Continued from a value, in two pieces.
    const std::size_t half = size / 2;
    EXPECT_EQ(tarrow_crc32(tarrow_crc32(0, data.data(), half), data.data() + half, size - half),
              crc32(0, data.data(), n));
    EXPECT_EQ(tarrow_adler32(tarrow_adler32(1, data.data(), half), data.data() + half, size - half),
              adler32(1, data.data(), n));
    EXPECT_EQ(tarrow_crc32(0x12345678, data.data(), size), crc32(0x12345678, data.data(), n));
  }
  EXPECT_EQ(tarrow_crc32(0, nullptr, 0), 0u);
  EXPECT_EQ(tarrow_adler32(1, nullptr, 0), 1u);
  const std::uint8_t byte = 0;
  EXPECT_EQ(tarrow_crc32(0xDEADBEEF, &byte, 0), 0xDEADBEEFu);
  EXPECT_EQ(tarrow_adler32(0x00C0FFEE, &byte, 0), 0x00C0FFEEu);
}

// The calls that allow NULL take it.
TEST(NullArgumentsTest, AllowedNullsAreFine) {
  tarrow_decoder_free(nullptr);
  const DecoderPtr d = new_decoder();
  std::uint8_t out[8];
  EXPECT_EQ(tarrow_decompress(d.get(), TARROW_ZLIB, nullptr, 0, out, sizeof out, nullptr, nullptr),
            TARROW_TRUNCATED);
  const Bytes empty_stream = compress({}, TARROW_GZIP);
  std::size_t used = 0;
  EXPECT_EQ(tarrow_decompress(d.get(), TARROW_GZIP, empty_stream.data(), empty_stream.size(),
                              nullptr, 0, &used, nullptr),
            TARROW_OK);
  EXPECT_EQ(used, empty_stream.size());
  EXPECT_EQ(tarrow_set_dictionary(d.get(), nullptr, 0), TARROW_OK);
}

}  // namespace
}  // namespace api_test
