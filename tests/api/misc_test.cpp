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

constexpr std::size_t kRoom = 64;

// Misuse gets a status, and the counts are set whatever it is: a caller that
// reads them after a failed call reads 0, not what they held before.
TEST(NullArgumentsTest, EveryStatusSetsTheCounts) {
  const DecoderPtr d = new_decoder();
  const Bytes stream =
      compress(engine_test::make_data(engine_test::DataKind::kText, 1000, 9), TARROW_GZIP);
  std::uint8_t out[kRoom];
  constexpr std::size_t kStale = 12345;
  // 3 names no format, and is still within the enum's range of values.
  const auto bad_format = static_cast<tarrow_format>(3);
  using Call = tarrow_status (*)(tarrow_decoder*, tarrow_format, const Bytes&, std::uint8_t*,
                                 std::size_t*, std::size_t*);
  const Call decompress = [](tarrow_decoder* dec, tarrow_format f, const Bytes& in, std::uint8_t* o,
                             std::size_t* used, std::size_t* size) {
    return tarrow_decompress(dec, f, in.data(), in.size(), o, kRoom, used, size);
  };
  const Call members = [](tarrow_decoder* dec, tarrow_format, const Bytes& in, std::uint8_t* o,
                          std::size_t* used, std::size_t* size) {
    return tarrow_decompress_gzip_members(dec, in.data(), in.size(), o, kRoom, used, size);
  };
  const Call step = [](tarrow_decoder* dec, tarrow_format, const Bytes& in, std::uint8_t* o,
                       std::size_t* used, std::size_t* size) {
    return tarrow_stream_step(dec, in.data(), in.size(), used, o, kRoom, size);
  };
  const struct {
    const char* name;
    Call call;
    tarrow_decoder* decoder;
    tarrow_format format;
    tarrow_status status;
  } cases[] = {
      {"decompress, no decoder", decompress, nullptr, TARROW_GZIP, TARROW_NO_MEMORY},
      {"decompress, no such format", decompress, d.get(), bad_format, TARROW_BAD_DATA},
      {"members, no decoder", members, nullptr, TARROW_GZIP, TARROW_NO_MEMORY},
      {"step, no decoder", step, nullptr, TARROW_GZIP, TARROW_NO_MEMORY},
      {"step, no stream begun", step, d.get(), TARROW_GZIP, TARROW_BAD_DATA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t used = kStale;
    std::size_t size = kStale;
    EXPECT_EQ(c.call(c.decoder, c.format, stream, out, &used, &size), c.status);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(size, 0u);
  }
}

// The calls without counts: a NULL decoder is out of memory, a format that
// is none of the three begins no stream, and a good one after it does.
TEST(NullArgumentsTest, DecoderSettingsAndStreamBegin) {
  tarrow_set_verify(nullptr, 0);
  EXPECT_EQ(tarrow_set_dictionary(nullptr, "abc", 3), TARROW_NO_MEMORY);
  EXPECT_EQ(tarrow_stream_begin(nullptr, TARROW_GZIP), TARROW_NO_MEMORY);

  const DecoderPtr d = new_decoder();
  const Bytes data = engine_test::make_data(engine_test::DataKind::kText, 1000, 10);
  const Bytes stream = compress(data, TARROW_RAW);
  Bytes out(data.size());
  std::size_t used = 0;
  std::size_t size = 0;
  ASSERT_EQ(tarrow_stream_begin(d.get(), TARROW_RAW), TARROW_OK);
  EXPECT_EQ(tarrow_stream_begin(d.get(), static_cast<tarrow_format>(3)), TARROW_BAD_DATA);
  EXPECT_EQ(tarrow_stream_step(d.get(), stream.data(), stream.size(), &used, out.data(), out.size(),
                               &size),
            TARROW_BAD_DATA);
  EXPECT_EQ(size, 0u);
  ASSERT_EQ(tarrow_stream_begin(d.get(), TARROW_RAW), TARROW_OK);
  EXPECT_EQ(tarrow_stream_step(d.get(), stream.data(), stream.size(), &used, out.data(), out.size(),
                               &size),
            TARROW_OK);
  EXPECT_EQ(used, stream.size());
  EXPECT_TRUE(out == data);
}

}  // namespace
}  // namespace api_test
