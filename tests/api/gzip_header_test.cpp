// Headers of gzip members and zlib streams, each field and flag on its own and
// together, valid and broken; gzip members in a row.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/api/api_support.h"

namespace api_test {
namespace {

const Bytes& payload() {
  static const Bytes data = engine_test::make_data(engine_test::DataKind::kText, 5000, 9);
  return data;
}

struct GzipCase {
  const char* name;
  GzipHeader header;
  tarrow_status want;
};

GzipHeader with_flags(std::uint8_t flags) {
  GzipHeader h;
  h.flags = flags;
  h.extra = {'A', 'B', 4, 0, 1, 2, 3, 4};  // one subfield: id "AB", 4 bytes
  h.name = "notes.txt";
  h.comment = "a comment with\nnewlines";
  return h;
}

GzipHeader changed(GzipHeader h, void (*change)(GzipHeader&)) {
  change(h);
  return h;
}

const std::vector<GzipCase>& gzip_cases() {
  static const std::vector<GzipCase> cases = {
      {"no_flags", with_flags(0), TARROW_OK},
      {"ftext", with_flags(kFText), TARROW_OK},
      {"fextra", with_flags(kFExtra), TARROW_OK},
      {"fname", with_flags(kFName), TARROW_OK},
      {"fcomment", with_flags(kFComment), TARROW_OK},
      {"fhcrc", with_flags(kFHcrc), TARROW_OK},
      {"all_flags", with_flags(kFText | kFExtra | kFName | kFComment | kFHcrc), TARROW_OK},
      {"fextra_empty", changed(with_flags(kFExtra), [](GzipHeader& h) { h.extra.clear(); }),
       TARROW_OK},
      {"fextra_65535",
       changed(with_flags(kFExtra), [](GzipHeader& h) { h.extra.assign(65535, 0xE7); }), TARROW_OK},
      {"empty_name", changed(with_flags(kFName), [](GzipHeader& h) { h.name.clear(); }), TARROW_OK},
      // Only the CRC's low 16 bits are stored; one of them is wrong here.
      {"fhcrc_wrong", changed(with_flags(kFHcrc), [](GzipHeader& h) { h.hcrc_wrong = true; }),
       TARROW_BAD_CHECKSUM},
      {"fhcrc_wrong_all_flags",
       changed(with_flags(kFText | kFExtra | kFName | kFComment | kFHcrc),
               [](GzipHeader& h) { h.hcrc_wrong = true; }),
       TARROW_BAD_CHECKSUM},
      {"reserved_0x20", with_flags(0x20), TARROW_BAD_DATA},
      {"reserved_0x40", with_flags(0x40), TARROW_BAD_DATA},
      {"reserved_0x80", with_flags(0x80 | kFName), TARROW_BAD_DATA},
      {"method_7", changed(with_flags(0), [](GzipHeader& h) { h.method = 7; }), TARROW_BAD_DATA},
      {"method_0", changed(with_flags(0), [](GzipHeader& h) { h.method = 0; }), TARROW_BAD_DATA},
      {"magic_id1", changed(with_flags(0), [](GzipHeader& h) { h.id1 = 0x1E; }), TARROW_BAD_DATA},
      {"magic_id2", changed(with_flags(0), [](GzipHeader& h) { h.id2 = 0x8C; }), TARROW_BAD_DATA},
  };
  return cases;
}

class GzipHeaderTest : public testing::TestWithParam<GzipCase> {};

void PrintTo(const GzipCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(GzipHeaderTest, StatusAndOutput) {
  const GzipCase& c = GetParam();
  const Bytes member = gzip_member(c.header, payload());
  const DecoderPtr d = new_decoder();
  const Result r = decompress(d.get(), TARROW_GZIP, member, payload().size());
  EXPECT_EQ(r.status, c.want);
  if (c.want == TARROW_OK) {
    // zlib reads the same header the same way.
    EXPECT_EQ(reference_inflate(member, TARROW_GZIP).output, payload());
    EXPECT_EQ(r.in_used, member.size());
    EXPECT_TRUE(r.output == payload()) << first_difference(r.output, payload());
  } else {
    // A header refused or found damaged gives no output.
    EXPECT_EQ(r.out_size, 0u);
    EXPECT_LE(r.in_used, c.header.to_bytes().size());
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, GzipHeaderTest, testing::ValuesIn(gzip_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A header whose variable fields run into the end of the input.
TEST(GzipHeaderTest, FieldsCutShortAreTruncated) {
  const DecoderPtr d = new_decoder();
  GzipHeader h = with_flags(kFName);
  Bytes unterminated = h.to_bytes();
  unterminated.pop_back();  // the name's zero
  h = with_flags(kFExtra);
  h.extra.assign(300, 1);
  const Bytes extra_short = prefix(h.to_bytes(), 10 + 2 + 299);
  h = with_flags(kFHcrc);
  const Bytes crc_short = prefix(h.to_bytes(), 11);
  for (const Bytes& in : {unterminated, extra_short, crc_short}) {
    const Result r = decompress(d.get(), TARROW_GZIP, in, 100);
    EXPECT_EQ(r.status, TARROW_TRUNCATED);
    EXPECT_EQ(r.out_size, 0u);
    EXPECT_LE(r.in_used, in.size());
  }
}

// ISIZE is the size modulo 2^32 and is checked on its own, so a member with
// a right CRC-32 and a wrong size is found out.
TEST(GzipHeaderTest, WrongIsizeIsBadChecksum) {
  Bytes member = gzip_member(with_flags(0), payload());
  member[member.size() - 4] ^= 0x01;
  const DecoderPtr d = new_decoder();
  const Result r = decompress(d.get(), TARROW_GZIP, member, payload().size());
  EXPECT_EQ(r.status, TARROW_BAD_CHECKSUM);
  EXPECT_EQ(r.in_used, member.size());
  EXPECT_TRUE(r.output == payload());
}

// Members in a row: the members call joins them and stops at bytes that do
// not start another; tarrow_decompress takes one and says where the next one
// begins.
TEST(GzipMembersTest, MembersInARow) {
  const Bytes a = engine_test::make_data(engine_test::DataKind::kText, 70000, 1);
  const Bytes b = engine_test::make_data(engine_test::DataKind::kBinary, 3000, 2);
  const Bytes empty;
  const Bytes m1 = gzip_member(with_flags(kFName | kFHcrc), a);
  const Bytes m2 = gzip_member(with_flags(0), b);
  const Bytes m3 = gzip_member(with_flags(kFExtra), empty);
  const Bytes all = concat(concat(m1, m2), m3);
  const Bytes joined = concat(a, b);
  const DecoderPtr d = new_decoder();

  const Result r = decompress_members(d.get(), all, joined.size());
  EXPECT_EQ(r.status, TARROW_OK);
  EXPECT_EQ(r.in_used, all.size());
  EXPECT_TRUE(r.output == joined) << first_difference(r.output, joined);

  const Bytes garbage = {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p'};
  const Result g = decompress_members(d.get(), concat(all, garbage), joined.size() + 50);
  EXPECT_EQ(g.status, TARROW_OK);
  EXPECT_EQ(g.in_used, all.size());
  EXPECT_TRUE(g.output == joined);

  // One member at a time, each call starting where the last one ended.
  std::size_t at = 0;
  for (const Bytes* want : {&a, &b, &empty}) {
    const Bytes rest(all.begin() + static_cast<std::ptrdiff_t>(at), all.end());
    const Result one = decompress(d.get(), TARROW_GZIP, rest, want->size());
    EXPECT_EQ(one.status, TARROW_OK);
    EXPECT_TRUE(one.output == *want);
    at += one.in_used;
  }
  EXPECT_EQ(at, all.size());

  // A single member is a valid input to the members call too.
  const Result single = decompress_members(d.get(), m2, b.size());
  EXPECT_EQ(single.status, TARROW_OK);
  EXPECT_EQ(single.in_used, m2.size());
  EXPECT_TRUE(single.output == b);
}

// A failing member stops the members call with its status, sizes counted
// from the first member; room for the first member alone is OUTPUT_FULL.
TEST(GzipMembersTest, FailureInALaterMember) {
  const Bytes a = engine_test::make_data(engine_test::DataKind::kRuns, 20000, 3);
  const Bytes b = engine_test::make_data(engine_test::DataKind::kText, 20000, 4);
  const Bytes m1 = gzip_member(with_flags(0), a);
  Bytes m2 = gzip_member(with_flags(0), b);
  m2[m2.size() - 6] ^= 0x40;  // its CRC-32
  const DecoderPtr d = new_decoder();

  const Result bad = decompress_members(d.get(), concat(m1, m2), a.size() + b.size());
  EXPECT_EQ(bad.status, TARROW_BAD_CHECKSUM);
  EXPECT_EQ(bad.in_used, m1.size() + m2.size());
  EXPECT_TRUE(bad.output == concat(a, b));

  const Bytes cut = prefix(concat(m1, m2), m1.size() + m2.size() / 2);
  const Result truncated = decompress_members(d.get(), cut, a.size() + b.size());
  EXPECT_EQ(truncated.status, TARROW_TRUNCATED);
  EXPECT_GE(truncated.in_used, m1.size());
  EXPECT_GE(truncated.out_size, a.size());
  EXPECT_TRUE(starts_with(concat(a, b), truncated.output));

  const Result full = decompress_members(d.get(), concat(m1, m2), a.size() + 10);
  EXPECT_EQ(full.status, TARROW_OUTPUT_FULL);
  EXPECT_EQ(full.out_size, a.size() + 10);
  EXPECT_TRUE(starts_with(concat(a, b), full.output));

  // The first member must be one: no input, or garbage, is not a gzip stream.
  EXPECT_EQ(decompress_members(d.get(), {}, 10).status, TARROW_TRUNCATED);
  EXPECT_EQ(decompress_members(d.get(), {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0}, 10).status,
            TARROW_BAD_DATA);
}

// The two zlib header bytes: method, window size, check bits, dictionary flag.
struct ZlibHeaderCase {
  const char* name;
  std::uint8_t cmf;
  std::uint8_t flg;
  tarrow_status want;
};

// FLG makes CMF * 256 + FLG a multiple of 31 unless the case is about that.
constexpr ZlibHeaderCase kZlibHeaders[] = {
    {"window_32k", 0x78, 0x9C, TARROW_OK},
    {"window_256", 0x08, 0x1D, TARROW_OK},  // CINFO 0: zlib accepts any window up to it
    {"cinfo_8", 0x88, 0x1C, TARROW_BAD_DATA},
    {"cinfo_15", 0xF8, 0x00, TARROW_BAD_DATA},
    {"method_7", 0x77, 0x09, TARROW_BAD_DATA},
    {"method_15", 0x7F, 0x07, TARROW_BAD_DATA},
    {"fcheck_wrong", 0x78, 0x9D, TARROW_BAD_DATA},
};

class ZlibHeaderTest : public testing::TestWithParam<ZlibHeaderCase> {};

void PrintTo(const ZlibHeaderCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(ZlibHeaderTest, Status) {
  const ZlibHeaderCase& c = GetParam();
  // A tiny stream, so that even a 256-byte window holds all of it.
  const Bytes data = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'd'};
  Bytes stream = compress(data, TARROW_ZLIB);
  stream[0] = c.cmf;
  stream[1] = c.flg;
  const DecoderPtr d = new_decoder();
  const Result r = decompress(d.get(), TARROW_ZLIB, stream, data.size());
  EXPECT_EQ(r.status, c.want);
  EXPECT_EQ(reference_inflate(stream, TARROW_ZLIB).rc == Z_STREAM_END, c.want == TARROW_OK)
      << "zlib decides the same";
  if (c.want == TARROW_OK) {
    EXPECT_EQ(r.in_used, stream.size());
    EXPECT_TRUE(r.output == data);
  } else {
    EXPECT_EQ(r.out_size, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, ZlibHeaderTest, testing::ValuesIn(kZlibHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace api_test
