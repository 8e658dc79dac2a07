// The C++ layer of tarrow.hpp: an owning Decoder that moves, the decode into
// a vector that grows to the decoded size or stops at a limit, and the
// Stream whose steps take spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <type_traits>
#include <utility>

#include "tarrow.hpp"
#include "tests/api/api_support.h"

namespace api_test {
namespace {

using engine_test::DataKind;

static_assert(!std::is_copy_constructible_v<tarrow::Decoder>);
static_assert(!std::is_copy_assignable_v<tarrow::Decoder>);
static_assert(std::is_nothrow_move_constructible_v<tarrow::Decoder>);
static_assert(std::is_nothrow_move_assignable_v<tarrow::Decoder>);
static_assert(!std::is_copy_constructible_v<tarrow::Stream>);
static_assert(std::is_nothrow_move_constructible_v<tarrow::Stream>);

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

// Steps through a stream with pieces of in_piece bytes in and out_piece
// bytes of room, until a status other than more or until the input is used
// up and a step gives nothing.
struct Streamed {
  tarrow::Status status = tarrow::Status::more;
  Bytes output;
  std::size_t in_used = 0;
};
Streamed stream_all(tarrow::Stream& s, const Bytes& in, std::size_t in_piece,
                    std::size_t out_piece) {
  Streamed got;
  std::vector<std::uint8_t> out(out_piece);
  std::span<const std::uint8_t> rest(in);
  while (got.status == tarrow::Status::more) {
    const auto piece = rest.first(std::min(in_piece, rest.size()));
    const tarrow::Result r = s.step(piece, out);
    EXPECT_LE(r.in_used, piece.size());
    EXPECT_LE(r.out_size, out.size());
    got.status = r.status;
    got.in_used += r.in_used;
    got.output.insert(got.output.end(), out.begin(), out.begin() + r.out_size);
    rest = rest.subspan(r.in_used);
    if (rest.empty() && r.in_used == 0 && r.out_size == 0) break;
  }
  return got;
}

// Steps of every size decode what the whole-buffer call does, and stop at
// the stream's end, before the bytes that follow it.
TEST(CppStreamTest, StepsDecodeTheStream) {
  const Bytes data = engine_test::make_data(DataKind::kText, 200000, 11);
  const Bytes trailing = {0x1F, 0x8B, 1, 2, 3};
  // Input and output pieces: bytes one by one, odd sizes, and all at once.
  const std::pair<std::size_t, std::size_t> pieces[] = {
      {1, 1}, {100, 7000}, {65536, 65536}, {SIZE_MAX, data.size()}};
  for (const tarrow::Format f : {tarrow::Format::raw, tarrow::Format::zlib, tarrow::Format::gzip}) {
    const Bytes stream = compress(data, static_cast<tarrow_format>(f));
    for (const auto& [in_piece, out_piece] : pieces) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(f) << ", pieces of " << in_piece
                                      << " in, " << out_piece << " out");
      if (in_piece == 1 && f != tarrow::Format::gzip) continue;  // one slow sweep is enough
      tarrow::Stream s(f);
      const Streamed got = stream_all(s, concat(stream, trailing), in_piece, out_piece);
      EXPECT_EQ(got.status, tarrow::Status::ok);
      EXPECT_EQ(got.in_used, stream.size());
      EXPECT_TRUE(got.output == data);
      // After its end a stream stays ended and takes nothing.
      std::uint8_t byte = 0;
      const tarrow::Result after = s.step(trailing, std::span(&byte, 1));
      EXPECT_EQ(after.status, tarrow::Status::ok);
      EXPECT_EQ(after.in_used, 0u);
      EXPECT_EQ(after.out_size, 0u);
    }
  }
}

// The errors come through with the bytes decoded before them; begin starts
// another stream on the same decoder.
TEST(CppStreamTest, ErrorsAndBeginAgain) {
  const Bytes data = engine_test::make_data(DataKind::kRandom, 50000, 12);
  Bytes damaged = compress(data, TARROW_GZIP);
  damaged[damaged.size() - 5] ^= 1;  // the CRC-32's last byte
  tarrow::Stream s(tarrow::Format::gzip);
  Streamed got = stream_all(s, damaged, 4096, 4096);
  EXPECT_EQ(got.status, tarrow::Status::bad_checksum);
  EXPECT_TRUE(got.output == data);

  const Bytes zlib_stream = compress(data, TARROW_ZLIB);
  ASSERT_EQ(s.begin(tarrow::Format::zlib), tarrow::Status::ok);
  got = stream_all(s, prefix(zlib_stream, zlib_stream.size() - 1), 4096, 4096);
  EXPECT_EQ(got.status, tarrow::Status::more);  // cut short: more input wanted
  EXPECT_EQ(got.in_used, zlib_stream.size() - 1);
  EXPECT_TRUE(got.output == data);

  ASSERT_EQ(s.begin(tarrow::Format::zlib), tarrow::Status::ok);
  Bytes bad = zlib_stream;
  bad[0] = 0x79;  // CM 9: no method but DEFLATE is known
  EXPECT_EQ(stream_all(s, bad, 4096, 4096).status, tarrow::Status::bad_data);
}

// A stream on a decoder of the caller's holds its dictionary and verify
// setting; moving a stream mid-way moves the decode with it.
TEST(CppStreamTest, GivenDecoderAndMoves) {
  const Bytes dict = engine_test::make_data(DataKind::kText, 3000, 13);
  const Bytes data = concat(prefix(dict, 2000), engine_test::make_data(DataKind::kText, 5000, 14));
  const Bytes stream = compress(data, TARROW_ZLIB, {.dictionary = &dict});

  tarrow::Stream plain(tarrow::Format::zlib);
  EXPECT_EQ(stream_all(plain, stream, 4096, 4096).status, tarrow::Status::need_dictionary);

  tarrow::Decoder d;
  ASSERT_EQ(d.set_dictionary(dict), tarrow::Status::ok);
  tarrow::Stream s(std::move(d), tarrow::Format::zlib);
  std::vector<std::uint8_t> out(1000);
  const tarrow::Result first = s.step(stream, out);
  ASSERT_EQ(first.status, tarrow::Status::more);
  Bytes output(out.begin(), out.begin() + first.out_size);

  tarrow::Stream moved(std::move(s));
  const Streamed rest =
      stream_all(moved, Bytes(stream.begin() + first.in_used, stream.end()), 4096, 4096);
  EXPECT_EQ(rest.status, tarrow::Status::ok);
  EXPECT_TRUE(concat(output, rest.output) == data);
  // The moved-from stream has no decoder left: no memory, nothing counted.
  const tarrow::Result empty = s.step(stream, out);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(empty.status, tarrow::Status::no_memory);
  EXPECT_EQ(empty.in_used, 0u);
  EXPECT_EQ(empty.out_size, 0u);
  EXPECT_EQ(s.begin(tarrow::Format::zlib), tarrow::Status::no_memory);

  // Verification off through the stream's decoder, for the next stream.
  Bytes damaged = compress(data, TARROW_GZIP);
  damaged[damaged.size() - 5] ^= 1;
  moved.decoder().set_verify(false);
  ASSERT_EQ(moved.begin(tarrow::Format::gzip), tarrow::Status::ok);
  const Streamed unchecked = stream_all(moved, damaged, 4096, 4096);
  EXPECT_EQ(unchecked.status, tarrow::Status::ok);
  EXPECT_TRUE(unchecked.output == data);
}

}  // namespace
}  // namespace api_test
