// The library's view of a decode: zip_check_trailer on zlib-made, damaged,
// cut and unfinished streams, and zip_try_inflate against zip_inflate. Every
// case runs with the default decode and with the careful path alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "inflate/checksum/adler32.h"
#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

const char* trailer_name(ZipTrailer t) {
  switch (t) {
    case ZipTrailer::absent:
      return "absent";
    case ZipTrailer::matches:
      return "matches";
    case ZipTrailer::differs:
      return "differs";
    case ZipTrailer::unfinished:
      return "unfinished";
  }
  return "?";
}

// Decodes input on a new Inflater and checks the trailer; input must outlive
// the check, so it is taken by reference.
ZipTrailer decode_and_check(const Bytes& input, bool careful_only, std::uint32_t start = 0) {
  Inflater inflater;
  inflater.zip_careful_only = careful_only;
  Bytes output;
  raised_by([&] { inflater.zip_inflate(input, start, output); });
  return inflater.zip_check_trailer(output);
}

Bytes text_stream(std::size_t size, const ZlibParams& params = {}) {
  return zlib_compress(make_data(DataKind::kText, size, static_cast<std::uint32_t>(size)), params);
}

Bytes with_byte_changed(Bytes b, std::size_t at) {
  b[at] ^= 0x10;
  return b;
}
Bytes without_last(Bytes b, std::size_t n) {
  b.erase(b.end() - static_cast<std::ptrdiff_t>(n), b.end());
  return b;
}
Bytes with_tail(Bytes b, std::size_t n, std::uint8_t value) {
  b.insert(b.end(), n, value);
  return b;
}

struct TrailerCase {
  const char* name;
  Bytes input;
  ZipTrailer want;
};

void PrintTo(const TrailerCase& c, std::ostream* os) {
  *os << c.name;
}

// "abc" in a final stored block, without and with its Adler-32 0x024D0127.
const Bytes kStoredAbc = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
const Bytes kStoredAbcChecked = {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF,
                                 'a',  'b',  'c',  0x02, 0x4D, 0x01, 0x27};

std::vector<TrailerCase> trailer_cases() {
  const Bytes dynamic = text_stream(70000);
  const Bytes stored = text_stream(70000, {.level = 0});
  return {
      {"StoredAbc", kStoredAbcChecked, ZipTrailer::matches},
      {"EmptyOutput", zlib_compress({}), ZipTrailer::matches},
      {"Dynamic", dynamic, ZipTrailer::matches},
      {"Fixed", text_stream(30000, {.level = 6, .strategy = Z_FIXED}), ZipTrailer::matches},
      {"Stored", stored, ZipTrailer::matches},
      {"Huffman", text_stream(9000, {.level = 1, .strategy = Z_HUFFMAN_ONLY}), ZipTrailer::matches},
      // Bytes after the trailer are not part of it.
      {"BytesAfterTrailer", with_tail(dynamic, 100, 0x00), ZipTrailer::matches},
      {"FirstTrailerByteChanged", with_byte_changed(dynamic, dynamic.size() - 4),
       ZipTrailer::differs},
      {"LastTrailerByteChanged", with_byte_changed(dynamic, dynamic.size() - 1),
       ZipTrailer::differs},
      // A stored byte decodes to another byte without any error.
      {"StoredDataChanged", with_byte_changed(stored, stored.size() / 2), ZipTrailer::differs},
      {"NoTrailer", kStoredAbc, ZipTrailer::absent},
      {"OneTrailerByteCut", without_last(dynamic, 1), ZipTrailer::absent},
      {"ThreeTrailerBytesCut", without_last(dynamic, 3), ZipTrailer::absent},
      {"WholeTrailerCut", without_last(dynamic, 4), ZipTrailer::absent},
      {"CutInTheData", without_last(dynamic, dynamic.size() / 2), ZipTrailer::unfinished},
      // A stored block, then block type 3: a quiet stop.
      {"QuietStop",
       {0x78, 0x01, 0x00, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x07},
       ZipTrailer::unfinished},
      {"RefusedHeader",
       {0x78, 0x9D, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1},
       ZipTrailer::unfinished},
  };
}

class TrailerTest : public testing::TestWithParam<std::tuple<TrailerCase, bool>> {};

TEST_P(TrailerTest, FindsTheTrailerAfterTheFinalBlock) {
  const auto& [c, careful_only] = GetParam();
  EXPECT_STREQ(trailer_name(decode_and_check(c.input, careful_only)), trailer_name(c.want));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrailerTest,
                         testing::Combine(testing::ValuesIn(trailer_cases()), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_careful" : "_default");
                         });

// The final block's last bits are read through the bit buffer, which may hold
// bytes beyond them: the careful path up to 23 bits, the fast path a whole
// word before it gives back what it did not use. Streams of many lengths,
// with bytes after the trailer or none, move the end of the final block
// against the end of the input, and so the point where the fast path hands
// the rest to the careful path.
TEST(TrailerEndTest, TrailerFoundWhereverTheDecodeHandsOver) {
  for (const bool careful_only : {false, true}) {
    for (std::size_t size = 0; size < 3000; size += size < 80 ? 1 : 97) {
      const Bytes stream = text_stream(size, {.level = 6, .strategy = size % 3 ? 0 : Z_FIXED});
      for (const std::size_t extra : {0, 1, 3, 8, 12, 13, 40}) {
        SCOPED_TRACE(testing::Message() << (careful_only ? "careful" : "default") << ", " << size
                                        << " bytes, " << extra << " after the trailer");
        // Bytes that look like a trailer: a reader off by a byte sees a
        // different value.
        const Bytes input = with_tail(stream, extra, stream.back());
        ASSERT_EQ(decode_and_check(input, careful_only), ZipTrailer::matches);
      }
    }
  }
}

TEST(TrailerEndTest, StreamAtAnOffsetFollowedByAnother) {
  const Bytes first = text_stream(5000);
  Bytes input = {0xEE, 0xEE, 0xEE};
  input.insert(input.end(), first.begin(), first.end());
  const Bytes second = text_stream(800);
  input.insert(input.end(), second.begin(), second.end());
  for (const bool careful_only : {false, true}) {
    EXPECT_EQ(decode_and_check(input, careful_only, 3), ZipTrailer::matches);
  }
}

// Streams with one bit flipped, anywhere from the first block to the end of
// the trailer: the decode finishes with a matching trailer exactly when zlib,
// which checks the Adler-32, accepts the stream.
TEST(TrailerEndTest, DamagedStreamsMatchExactlyWhenZlibAcceptsThem) {
  constexpr std::size_t kSize = 20000;
  const Bytes data = make_data(DataKind::kText, kSize, 9);
  const Bytes stream = zlib_compress(data);
  std::mt19937 rng(5);
  int finished_and_differs = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = stream;
    damaged[2 + rng() % (stream.size() - 2)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    Bytes inflated(kSize * 4);  // room for damage that decodes to more
    uLongf size = inflated.size();
    const bool zlib_accepts =
        uncompress(inflated.data(), &size, damaged.data(), damaged.size()) == Z_OK;
    for (const bool careful_only : {false, true}) {
      SCOPED_TRACE(testing::Message() << "flip " << i << (careful_only ? ", careful" : ""));
      const ZipTrailer t = decode_and_check(damaged, careful_only);
      ASSERT_EQ(t == ZipTrailer::matches, zlib_accepts) << trailer_name(t);
      if (t == ZipTrailer::differs) ++finished_and_differs;
    }
  }
  // Damage that decodes without an error is common: the case the check is for.
  EXPECT_GT(finished_and_differs, 0);
}

// The answer is about the latest decode only.
TEST(TrailerEndTest, LatestDecodeDecides) {
  const Bytes good = text_stream(5000);
  const Bytes cut = without_last(good, good.size() / 3);
  Inflater inflater;
  Bytes output;
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::unfinished);  // no decode yet
  inflater.zip_inflate(good, 0, output);
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::matches);
  EXPECT_EQ(raised_by([&] { inflater.zip_inflate(cut, 0, output); }), "EOF");
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::unfinished);
  inflater.zip_inflate(good, 0, output);
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::matches);
  output.back() ^= 1;  // not the output the decode made
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::differs);
  output.back() ^= 1;
  // A count on the same Inflater starts a stream of its own: no decode to check.
  EXPECT_EQ(inflater.zip_count_output(good, 0), output.size());
  EXPECT_EQ(inflater.zip_check_trailer(output), ZipTrailer::unfinished);
}

struct OutcomeCase {
  const char* name;
  Bytes input;
  ZipStatus status;
  const char* message;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// A dynamic block whose 19 code-length code lengths are all 1.
Bytes oversubscribed_header() {
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 2);
  w.bits(0, 5);   // HLIT
  w.bits(0, 5);   // HDIST
  w.bits(15, 4);  // HCLEN: all 19 lengths follow
  for (int i = 0; i < 19; ++i) w.bits(1, 3);
  return padded(w.take());
}

std::vector<OutcomeCase> outcome_cases() {
  const Bytes dynamic = text_stream(70000);
  return {
      {"Finished", dynamic, ZipStatus::finished, ""},
      {"FinishedWithoutTrailer", kStoredAbc, ZipStatus::finished, ""},
      {"CutAfterBatches", without_last(dynamic, dynamic.size() / 2), ZipStatus::raised, "EOF"},
      {"RefusedHeader", {0x78, 0x9D}, ZipStatus::raised, "FCHECK"},
      // Longer than any inline string buffer.
      {"StoredLengthCheck",
       {0x78, 0x01, 0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'},
       ZipStatus::raised,
       "zip_inflate_stored: n != (~zip_bit_buf) & 0xffff"},
      {"QuietStop",
       {0x78, 0x01, 0x00, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x07},
       ZipStatus::stopped,
       ""},
      {"BadDynamicHeader", oversubscribed_header(), ZipStatus::stopped, ""},
  };
}

class OutcomeTest : public testing::TestWithParam<std::tuple<OutcomeCase, bool>> {};

// The same decode as zip_inflate: the same output from a vector holding stale
// bytes, and the same state of the decoder afterwards.
TEST_P(OutcomeTest, ReportsTheEndAndDecodesAsZipInflate) {
  const auto& [c, careful_only] = GetParam();
  const Bytes stale(3000, 0xEE);
  Inflater thrower;
  thrower.zip_careful_only = careful_only;
  const Decoded want = decode_with(thrower, c.input, 0, stale);
  ASSERT_EQ(want.error, c.message);

  Inflater inflater;
  inflater.zip_careful_only = careful_only;
  Bytes output = stale;
  const ZipOutcome got = inflater.zip_try_inflate(c.input, 0, output);
  EXPECT_EQ(static_cast<int>(got.status), static_cast<int>(c.status));
  EXPECT_EQ(got.message, c.message);
  EXPECT_TRUE(output == want.output) << output.size() << " bytes, want " << want.output.size();
  EXPECT_EQ(inflater.zip_input_pos, thrower.zip_input_pos);
  EXPECT_EQ(inflater.zip_bit_count, thrower.zip_bit_count);
  EXPECT_EQ(inflater.zip_window_pos, thrower.zip_window_pos);
  EXPECT_EQ(inflater.zip_block_type, thrower.zip_block_type);
  EXPECT_EQ(inflater.zip_finished, c.status == ZipStatus::finished);
}

INSTANTIATE_TEST_SUITE_P(Cases, OutcomeTest,
                         testing::Combine(testing::ValuesIn(outcome_cases()), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_careful" : "_default");
                         });

}  // namespace
}  // namespace engine_test
