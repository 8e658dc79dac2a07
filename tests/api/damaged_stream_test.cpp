// One small stream of each format cut at every byte, decoded into every
// buffer size short of its output, and with each trailer byte changed, with
// verification on and off.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/api/api_support.h"

namespace api_test {
namespace {

constexpr std::size_t kTrailerBytes[] = {0, 4, 8};  // by format: raw, zlib, gzip

constexpr std::size_t kBlockBytes = 700;

// Raw DEFLATE of data in blocks of kBlockBytes input each: stored, fixed-code,
// dynamic and a last one stored again, so that cuts fall in each kind of
// block and between them.
Bytes multi_block_deflate(const Bytes& data) {
  const struct {
    int level;
    int strategy;
  } kBlocks[] = {
      {0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_DEFAULT_STRATEGY}, {0, Z_DEFAULT_STRATEGY}};
  z_stream zs{};
  if (deflateInit2(&zs, 0, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 256);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  for (const auto& b : kBlocks) {
    deflateParams(&zs, b.level, b.strategy);
    const std::size_t n = std::min(kBlockBytes, data.size() - at);
    zs.next_in = const_cast<Bytef*>(data.data() + at);
    zs.avail_in = static_cast<uInt>(n);
    at += n;
    deflate(&zs, at == data.size() ? Z_FINISH : Z_BLOCK);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes small_stream(tarrow_format f, const Bytes& data) {
  GzipHeader h;  // with a name and a header CRC, so that cuts fall in both
  h.flags = kFName | kFHcrc;
  h.name = "x";
  return wrap(f, multi_block_deflate(data), data, h);
}

const Bytes& small_data() {
  static const Bytes data = engine_test::make_data(engine_test::DataKind::kText, 2500, 17);
  return data;
}

class DamagedStreamTest : public testing::TestWithParam<tarrow_format> {
 protected:
  const Bytes& data = small_data();
  const Bytes stream = small_stream(GetParam(), small_data());
  const DecoderPtr d = new_decoder();
  void SetUp() override {
    ASSERT_TRUE(reference_inflate(stream, GetParam()).output == data) << "zlib round trip";
  }
};

TEST_P(DamagedStreamTest, CutAtEveryByteIsTruncated) {
  for (std::size_t n = 0; n < stream.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "first " << n << " of " << stream.size() << " bytes");
    const Result r = decompress(d.get(), GetParam(), prefix(stream, n), data.size());
    ASSERT_EQ(r.status, TARROW_TRUNCATED);
    ASSERT_LE(r.in_used, n);
    ASSERT_LE(r.out_size, data.size());
    ASSERT_TRUE(starts_with(data, r.output))
        << first_difference(r.output, prefix(data, r.out_size));
  }
  // Once the DEFLATE data is whole, all of the output is there.
  const Result no_trailer = decompress(
      d.get(), GetParam(), prefix(stream, stream.size() - kTrailerBytes[GetParam()]), data.size());
  EXPECT_EQ(no_trailer.output, data);
}

TEST_P(DamagedStreamTest, EveryCapacityShortOfTheOutputIsFull) {
  for (std::size_t capacity = 0; capacity < data.size(); ++capacity) {
    SCOPED_TRACE(testing::Message() << "capacity " << capacity);
    const Result r = decompress(d.get(), GetParam(), stream, capacity);
    ASSERT_EQ(r.status, TARROW_OUTPUT_FULL);
    ASSERT_EQ(r.out_size, capacity);
    ASSERT_LE(r.in_used, stream.size());
    ASSERT_TRUE(r.output == prefix(data, capacity));
  }
  const Result exact = decompress(d.get(), GetParam(), stream, data.size());
  EXPECT_EQ(exact.status, TARROW_OK);
  EXPECT_EQ(exact.in_used, stream.size());
}

TEST_P(DamagedStreamTest, ChangedTrailerByteIsBadChecksumUnlessVerifyIsOff) {
  const std::size_t trailer = kTrailerBytes[GetParam()];
  if (trailer == 0) GTEST_SKIP() << "raw DEFLATE has no trailer";
  for (std::size_t i = stream.size() - trailer; i < stream.size(); ++i) {
    for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "byte " << i << " ^ " << int{flip});
      Bytes damaged = stream;
      damaged[i] ^= flip;
      tarrow_set_verify(d.get(), 1);
      const Result checked = decompress(d.get(), GetParam(), damaged, data.size());
      EXPECT_EQ(checked.status, TARROW_BAD_CHECKSUM);
      EXPECT_EQ(checked.in_used, stream.size());
      EXPECT_TRUE(checked.output == data);
      tarrow_set_verify(d.get(), 0);
      const Result unchecked = decompress(d.get(), GetParam(), damaged, data.size());
      EXPECT_EQ(unchecked.status, TARROW_OK);
      EXPECT_EQ(unchecked.in_used, stream.size());
      EXPECT_TRUE(unchecked.output == data);
    }
  }
  // Off, the trailer still has to be there.
  const Result cut =
      decompress(d.get(), GetParam(), prefix(stream, stream.size() - 1), data.size());
  EXPECT_EQ(cut.status, TARROW_TRUNCATED);
  tarrow_set_verify(d.get(), 1);
  EXPECT_EQ(decompress(d.get(), GetParam(), stream, data.size()).status, TARROW_OK);
}

// With verification off the gzip header CRC is still checked.
TEST(VerifyOffTest, GzipHeaderCrcStillChecked) {
  GzipHeader h;
  h.flags = kFHcrc;
  h.hcrc_wrong = true;
  const DecoderPtr d = new_decoder();
  tarrow_set_verify(d.get(), 0);
  const Result r = decompress(d.get(), TARROW_GZIP, gzip_member(h, small_data()), 5000);
  EXPECT_EQ(r.status, TARROW_BAD_CHECKSUM);
  EXPECT_EQ(r.out_size, 0u);
}

// A damaged body is found by the trailer, as zlib finds it; the output then
// holds what the damaged data decodes to, or a right prefix on BAD_DATA.
TEST_P(DamagedStreamTest, FlippedBodyBitsAgreeWithZlib) {
  const std::size_t trailer = kTrailerBytes[GetParam()];
  const std::size_t header = GetParam() == TARROW_ZLIB ? 2 : GetParam() == TARROW_GZIP ? 14 : 0;
  for (std::size_t i = header; i + trailer < stream.size(); i += 3) {
    SCOPED_TRACE(testing::Message() << "byte " << i);
    Bytes damaged = stream;
    damaged[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    const Reference z = reference_inflate(damaged, GetParam());
    const std::size_t capacity = 2 * data.size();
    const tarrow_status want = expected_status(z, capacity);
    const Result r = decompress(d.get(), GetParam(), damaged, capacity);
    EXPECT_EQ(r.status, want) << "zlib: " << z.message;
    ASSERT_LE(r.out_size, capacity);
    if (want == TARROW_OK || want == TARROW_BAD_CHECKSUM) {
      EXPECT_TRUE(r.output == z.output) << first_difference(r.output, z.output);
      // zlib counts the trailer only when it matches, or when it is not checked.
      EXPECT_EQ(r.in_used, reference_inflate(damaged, GetParam(), {}, false).in_used);
    } else {
      EXPECT_TRUE(starts_with(z.output, r.output)) << first_difference(r.output, z.output);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedStreamTest,
                         testing::Values(TARROW_RAW, TARROW_ZLIB, TARROW_GZIP),
                         [](const auto& info) { return std::string(format_name(info.param)); });

}  // namespace
}  // namespace api_test
