// tarrow_decompress against zlib for raw DEFLATE, zlib and gzip, on generated
// data of each kind and a range of sizes, compressed by zlib at each level
// and strategy: same bytes, the whole stream used, also with bytes after it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <sstream>

#include "tests/api/api_support.h"

namespace api_test {
namespace {

using engine_test::DataKind;

struct DiffCase {
  std::string name;
  tarrow_format format;
  DataKind kind;
  std::size_t size;
  int level;
  int strategy;
};

void PrintTo(const DiffCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr tarrow_format kFormats[] = {TARROW_RAW, TARROW_ZLIB, TARROW_GZIP};
constexpr DataKind kKinds[] = {DataKind::kText, DataKind::kBinary, DataKind::kRandom,
                               DataKind::kRuns};
constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
constexpr const char* kStrategyNames[] = {"default", "filtered", "huffman", "rle", "fixed"};

DiffCase make_case(tarrow_format f, DataKind kind, std::size_t size, int level, int s) {
  std::ostringstream name;
  name << format_name(f) << '_' << engine_test::kind_name(kind) << '_' << size << "_l" << level
       << '_' << kStrategyNames[s];
  return {name.str(), f, kind, size, level, kStrategies[s]};
}

// For each format: every kind at sizes from empty to 1 MB (around the 32 KiB
// window and the 64 KiB of a stored block), settings rotating; then every
// level with every strategy on 40 KB of text or binary data.
std::vector<DiffCase> diff_cases() {
  const std::size_t sizes[] = {0, 1, 258, 32767, 32768, 32769, 65535, 65536, 200000, 1048576};
  std::vector<DiffCase> cases;
  int i = 0;
  for (tarrow_format f : kFormats) {
    for (DataKind kind : kKinds) {
      for (std::size_t size : sizes) {
        cases.push_back(make_case(f, kind, size, (i * 4) % 10, i % 5));
        ++i;
      }
    }
    for (int level = 0; level <= 9; ++level) {
      for (int s = 0; s < 5; ++s)
        cases.push_back(make_case(f, kKinds[(level + s) % 2], 40000, level, s));
    }
  }
  return cases;
}

class ZlibDiffTest : public testing::TestWithParam<DiffCase> {};

TEST_P(ZlibDiffTest, SameBytesAsZlibAndWholeStreamUsed) {
  const DiffCase& c = GetParam();
  const Bytes data = engine_test::make_data(c.kind, c.size, static_cast<std::uint32_t>(c.size) + 3);
  const Bytes stream = compress(data, c.format, {c.level, c.strategy});
  const Reference want = reference_inflate(stream, c.format);
  ASSERT_EQ(want.rc, Z_STREAM_END);
  ASSERT_TRUE(want.output == data) << "zlib round trip";
  ASSERT_EQ(want.in_used, stream.size());

  const DecoderPtr d = new_decoder();
  // Room for exactly the output, with the stream ending at the input's end.
  const Result exact = decompress(d.get(), c.format, stream, data.size());
  EXPECT_EQ(exact.status, TARROW_OK);
  EXPECT_EQ(exact.in_used, stream.size());
  EXPECT_EQ(exact.out_size, data.size());
  EXPECT_TRUE(exact.output == data) << first_difference(exact.output, data);

  // More room than needed, and bytes after the stream that it must not take.
  const Bytes garbage = {0x1F, 0x8B, 0x08, 0x00, 0xFF, 0x00, 0x78, 0x9C, 0xAA, 0x55};
  const Result followed = decompress(d.get(), c.format, concat(stream, garbage), data.size() + 100);
  EXPECT_EQ(followed.status, TARROW_OK);
  EXPECT_EQ(followed.in_used, stream.size());
  EXPECT_EQ(followed.out_size, data.size());
  EXPECT_TRUE(followed.output == data) << first_difference(followed.output, data);
}

INSTANTIATE_TEST_SUITE_P(Sweep, ZlibDiffTest, testing::ValuesIn(diff_cases()),
                         [](const auto& info) { return info.param.name; });

// One decoder through a series of streams of all three formats, a failing one
// among them: each decode is the same as on a fresh decoder.
TEST(DecoderReuseTest, SeriesOfStreamsOnOneDecoder) {
  const DecoderPtr d = new_decoder();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    const tarrow_format f = kFormats[i % 3];
    const Bytes data = engine_test::make_data(kKinds[i % 4], 30000 + 7000 * i, i);
    const Bytes stream = compress(data, f, {1 + i % 9, kStrategies[i % 5]});
    if (i % 4 == 3) {  // cut short: the next decode must not go on from here
      const Bytes cut = prefix(stream, stream.size() / 2);
      const Result r = decompress(d.get(), f, cut, data.size());
      EXPECT_EQ(r.status, TARROW_TRUNCATED);
      EXPECT_TRUE(starts_with(data, r.output));
      continue;
    }
    const Result r = decompress(d.get(), f, stream, data.size());
    EXPECT_EQ(r.status, TARROW_OK);
    EXPECT_EQ(r.in_used, stream.size());
    EXPECT_TRUE(r.output == data) << first_difference(r.output, data);
  }
}

}  // namespace
}  // namespace api_test
