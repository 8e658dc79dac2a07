// The C++ layer of tarrow.hpp: an owning Decoder that moves, and the decode
// into a vector that grows to the decoded size or stops at a limit.
#include <gtest/gtest.h>

#include <type_traits>

#include "tarrow.hpp"
#include "tests/api/api_support.h"

namespace api_test {
namespace {

using engine_test::DataKind;

static_assert(!std::is_copy_constructible_v<tarrow::Decoder>);
static_assert(!std::is_copy_assignable_v<tarrow::Decoder>);
static_assert(std::is_nothrow_move_constructible_v<tarrow::Decoder>);
static_assert(std::is_nothrow_move_assignable_v<tarrow::Decoder>);

bool decodes(tarrow::Decoder& d, const Bytes& stream, const Bytes& data) {
  std::vector<std::uint8_t> out;
  const tarrow::Result r = d.decompress(tarrow::Format::zlib, stream, out, SIZE_MAX);
  return r && r.in_used == stream.size() && out == data;
}

TEST(CppDecoderTest, MovesKeepOneOwner) {
  const Bytes data = engine_test::make_data(DataKind::kText, 10000, 1);
  const Bytes stream = compress(data, TARROW_ZLIB);
  tarrow::Decoder a;
  ASSERT_NE(a.get(), nullptr);
  ASSERT_TRUE(decodes(a, stream, data));

  tarrow_decoder* const raw = a.get();
  tarrow::Decoder b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is defined
  EXPECT_EQ(b.get(), raw);
  EXPECT_TRUE(decodes(b, stream, data));

  // Assigning over a decoder frees the one it held (the leak check of the
  // sanitizer build sees it otherwise) and takes the other.
  tarrow::Decoder c;
  c = std::move(b);
  EXPECT_EQ(c.get(), raw);
  EXPECT_EQ(b.get(), nullptr);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(decodes(c, stream, data));

  tarrow::Decoder& same = c;
  c = std::move(same);  // onto itself: keeps its decoder
  EXPECT_EQ(c.get(), raw);
  EXPECT_TRUE(decodes(c, stream, data));

  // A moved-from decoder can be assigned to again and used.
  a = tarrow::Decoder();
  EXPECT_TRUE(decodes(a, stream, data));
}

// Runs compress to 1/1000 or so, so the first guess of room is far short and
// the vector grows several times.
TEST(CppDecoderTest, VectorGrowsToTheExactSize) {
  tarrow::Decoder d;
  for (const tarrow::Format f : {tarrow::Format::raw, tarrow::Format::zlib, tarrow::Format::gzip}) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{1500000}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(f) << ", " << size << " bytes");
      const Bytes data = engine_test::make_data(DataKind::kRuns, size, 2);
      const Bytes stream = compress(data, static_cast<tarrow_format>(f), {.level = 9});
      std::vector<std::uint8_t> out = {1, 2, 3};  // stale contents are replaced
      const tarrow::Result r = d.decompress(f, stream, out, SIZE_MAX);
      EXPECT_EQ(r.status, tarrow::Status::ok);
      EXPECT_EQ(r.in_used, stream.size());
      EXPECT_EQ(r.out_size, data.size());
      EXPECT_EQ(out.size(), data.size());
      EXPECT_TRUE(out == data);
    }
  }
}

TEST(CppDecoderTest, StopsAtMaxSize) {
  tarrow::Decoder d;
  const Bytes data = engine_test::make_data(DataKind::kRuns, 300000, 3);
  const Bytes stream = compress(data, TARROW_GZIP);
  for (const std::size_t max_size : {std::size_t{0}, std::size_t{1}, std::size_t{1000},
                                     stream.size() * 4 + 64, data.size() - 1}) {
    SCOPED_TRACE(max_size);
    std::vector<std::uint8_t> out;
    const tarrow::Result r = d.decompress(tarrow::Format::gzip, stream, out, max_size);
    EXPECT_EQ(r.status, tarrow::Status::output_limit);
    EXPECT_FALSE(r);
    EXPECT_EQ(out.size(), max_size);
    EXPECT_TRUE(out == prefix(data, max_size));
  }
  std::vector<std::uint8_t> out;
  EXPECT_EQ(d.decompress(tarrow::Format::gzip, stream, out, data.size()).status,
            tarrow::Status::ok);
  EXPECT_TRUE(out == data);
  EXPECT_STRNE(tarrow::status_text(tarrow::Status::output_limit),
               tarrow::status_text(tarrow::Status::output_full));
}

// Other statuses come through, with the vector cut to what was decoded.
TEST(CppDecoderTest, ErrorsKeepTheDecodedPrefix) {
  tarrow::Decoder d;
  const Bytes data = engine_test::make_data(DataKind::kText, 200000, 4);
  const Bytes stream = compress(data, TARROW_ZLIB);
  std::vector<std::uint8_t> out;
  const tarrow::Result r =
      d.decompress(tarrow::Format::zlib, prefix(stream, stream.size() / 2), out, SIZE_MAX);
  EXPECT_EQ(r.status, tarrow::Status::truncated);
  EXPECT_EQ(out.size(), r.out_size);
  EXPECT_TRUE(starts_with(data, out));

  Bytes damaged = stream;
  damaged.back() ^= 1;
  EXPECT_EQ(d.decompress(tarrow::Format::zlib, damaged, out, SIZE_MAX).status,
            tarrow::Status::bad_checksum);
  EXPECT_TRUE(out == data);
  d.set_verify(false);
  EXPECT_EQ(d.decompress(tarrow::Format::zlib, damaged, out, SIZE_MAX).status, tarrow::Status::ok);
}

// The span calls, the members call and the dictionary through the C++ names.
TEST(CppDecoderTest, SpanCallsAndDictionary) {
  tarrow::Decoder d;
  const Bytes dict = engine_test::make_data(DataKind::kText, 3000, 5);
  const Bytes data = concat(prefix(dict, 1000), engine_test::make_data(DataKind::kText, 4000, 6));
  const Bytes stream = compress(data, TARROW_ZLIB, {.dictionary = &dict});
  std::vector<std::uint8_t> out(data.size());
  EXPECT_EQ(d.decompress(tarrow::Format::zlib, stream, out).status,
            tarrow::Status::need_dictionary);
  EXPECT_EQ(d.set_dictionary(dict), tarrow::Status::ok);
  const tarrow::Result r = d.decompress(tarrow::Format::zlib, stream, out);
  EXPECT_EQ(r.status, tarrow::Status::ok);
  EXPECT_TRUE(out == data);

  const Bytes members = concat(gzip_member({}, data), gzip_member({}, dict));
  std::vector<std::uint8_t> joined(data.size() + dict.size());
  const tarrow::Result m = d.decompress_gzip_members(members, joined);
  EXPECT_EQ(m.status, tarrow::Status::ok);
  EXPECT_EQ(m.in_used, members.size());
  EXPECT_TRUE(joined == concat(data, dict));
  EXPECT_EQ(tarrow::crc32(data), tarrow_crc32(0, data.data(), data.size()));
  EXPECT_EQ(tarrow::adler32(data), tarrow_adler32(1, data.data(), data.size()));
}

}  // namespace
}  // namespace api_test
