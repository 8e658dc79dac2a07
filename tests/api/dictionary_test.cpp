// Preset dictionaries: zlib streams that name one (FDICT), raw DEFLATE that
// uses one, dictionaries longer than the window; and matches that reach back
// before the stream's first byte or the dictionary's, which must fail rather
// than copy what a decoder's window holds from earlier.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "tests/api/api_support.h"

namespace api_test {
namespace {

using engine_test::DataKind;

constexpr std::size_t kZlibHeaderWithDictId = 6;
constexpr int kWindow = 32768;
constexpr int kMaxMatch = 258;

struct DictionaryStream {
  Bytes dictionary;
  Bytes data;
};

// Data that begins with a copy of the dictionary's last 900 bytes, so that
// its first matches reach into the dictionary.
DictionaryStream dictionary_stream(std::size_t dictionary_size) {
  DictionaryStream s;
  s.dictionary = engine_test::make_data(DataKind::kText, dictionary_size, 31);
  const std::size_t tail_size = std::min<std::size_t>(900, dictionary_size);
  const Bytes tail(s.dictionary.end() - static_cast<std::ptrdiff_t>(tail_size), s.dictionary.end());
  s.data = concat(tail, engine_test::make_data(DataKind::kText, 20000, 32));
  return s;
}

void set_dictionary(tarrow_decoder* d, const Bytes& dict) {
  ASSERT_EQ(tarrow_set_dictionary(d, dict.empty() ? nullptr : dict.data(), dict.size()), TARROW_OK);
}

TEST(ZlibDictionaryTest, RightWrongAndAbsent) {
  for (const std::size_t dict_size : {std::size_t{100}, std::size_t{5000}, std::size_t{40000}}) {
    SCOPED_TRACE(testing::Message() << "dictionary of " << dict_size);
    const DictionaryStream s = dictionary_stream(dict_size);
    const Bytes stream = compress(s.data, TARROW_ZLIB, {.dictionary = &s.dictionary});
    ASSERT_NE(stream[1] & 0x20, 0) << "FDICT set";
    ASSERT_TRUE(reference_inflate(stream, TARROW_ZLIB, s.dictionary).output == s.data);
    const DecoderPtr d = new_decoder();

    Result r = decompress(d.get(), TARROW_ZLIB, stream, s.data.size());
    EXPECT_EQ(r.status, TARROW_NEED_DICTIONARY) << "absent";
    EXPECT_EQ(r.out_size, 0u);
    EXPECT_EQ(r.in_used, kZlibHeaderWithDictId);

    Bytes wrong = s.dictionary;
    wrong[wrong.size() / 2] ^= 1;  // Adler-32 tells this one apart
    set_dictionary(d.get(), wrong);
    r = decompress(d.get(), TARROW_ZLIB, stream, s.data.size());
    EXPECT_EQ(r.status, TARROW_NEED_DICTIONARY) << "wrong";
    EXPECT_EQ(r.out_size, 0u);
    EXPECT_EQ(r.in_used, kZlibHeaderWithDictId);

    // Set from a copy that is gone by the time of the decode.
    set_dictionary(d.get(), Bytes(s.dictionary));
    r = decompress(d.get(), TARROW_ZLIB, stream, s.data.size());
    EXPECT_EQ(r.status, TARROW_OK) << "right";
    EXPECT_EQ(r.in_used, stream.size());
    EXPECT_TRUE(r.output == s.data) << first_difference(r.output, s.data);

    // It stays for later decodes, and a stream without FDICT decodes beside it.
    EXPECT_EQ(decompress(d.get(), TARROW_ZLIB, stream, s.data.size()).status, TARROW_OK);
    const Bytes plain = compress(s.data, TARROW_ZLIB);
    EXPECT_TRUE(decompress(d.get(), TARROW_ZLIB, plain, s.data.size()).output == s.data);

    set_dictionary(d.get(), {});  // size 0 removes it
    EXPECT_EQ(decompress(d.get(), TARROW_ZLIB, stream, s.data.size()).status,
              TARROW_NEED_DICTIONARY);
  }
}

TEST(RawDictionaryTest, DecodesWithItOnly) {
  for (const std::size_t dict_size : {std::size_t{5000}, std::size_t{32768}, std::size_t{40000}}) {
    SCOPED_TRACE(testing::Message() << "dictionary of " << dict_size);
    const DictionaryStream s = dictionary_stream(dict_size);
    const Bytes stream = compress(s.data, TARROW_RAW, {.dictionary = &s.dictionary});
    ASSERT_TRUE(reference_inflate(stream, TARROW_RAW, s.dictionary).output == s.data);
    const DecoderPtr d = new_decoder();
    set_dictionary(d.get(), s.dictionary);
    const Result r = decompress(d.get(), TARROW_RAW, stream, s.data.size());
    EXPECT_EQ(r.status, TARROW_OK);
    EXPECT_EQ(r.in_used, stream.size());
    EXPECT_TRUE(r.output == s.data) << first_difference(r.output, s.data);

    // Without it the first match reaches before the stream's start.
    set_dictionary(d.get(), {});
    const Result without = decompress(d.get(), TARROW_RAW, stream, s.data.size());
    EXPECT_EQ(without.status, TARROW_BAD_DATA);
    EXPECT_TRUE(starts_with(s.data, without.output));
  }
}

// Fixed-code DEFLATE: one literal, then 127 matches of 258 bytes at distance
// 32,768. Without 32,767 bytes of history before it, the first match reaches
// before the start.
Bytes far_back_deflate() {
  engine_test::BitWriter w;
  engine_test::block_header(w, true, 1);
  engine_test::fixed_symbol(w, 'a');
  for (int i = 0; i < 127; ++i) engine_test::fixed_match(w, kMaxMatch, kWindow);
  engine_test::fixed_symbol(w, engine_test::kEndOfBlock);
  return w.take();
}

struct FarBackCase {
  const char* name;
  tarrow_format format;
  std::size_t dictionary_size;  // 0: none set
  tarrow_status want;
};

constexpr FarBackCase kFarBackCases[] = {
    {"raw_no_dictionary", TARROW_RAW, 0, TARROW_BAD_DATA},
    {"raw_short_dictionary", TARROW_RAW, 1000, TARROW_BAD_DATA},
    {"raw_dictionary_one_short", TARROW_RAW, kWindow - 2, TARROW_BAD_DATA},
    {"raw_dictionary_just_enough", TARROW_RAW, kWindow - 1, TARROW_OK},
    {"raw_dictionary_40000", TARROW_RAW, 40000, TARROW_OK},
    // Without FDICT a zlib stream does not use the dictionary, nor does gzip.
    {"zlib_no_dictionary", TARROW_ZLIB, 0, TARROW_BAD_DATA},
    {"zlib_without_fdict_ignores_dictionary", TARROW_ZLIB, kWindow, TARROW_BAD_DATA},
    {"gzip_no_dictionary", TARROW_GZIP, 0, TARROW_BAD_DATA},
    {"gzip_ignores_dictionary", TARROW_GZIP, kWindow, TARROW_BAD_DATA},
};

class FarBackTest : public testing::TestWithParam<FarBackCase> {};

void PrintTo(const FarBackCase& c, std::ostream* os) {
  *os << c.name;
}

// On a fresh decoder and on one whose window is full of an earlier stream's
// bytes, which the matches must not see.
TEST_P(FarBackTest, FreshAndUsedDecoder) {
  const FarBackCase& c = GetParam();
  const Bytes deflate = far_back_deflate();
  ASSERT_LT(deflate.size(), 450u);
  const Bytes dictionary = engine_test::make_data(DataKind::kBinary, c.dictionary_size, 5);
  // The trailer is that of what zlib decodes with the dictionary.
  const Reference with_dict = reference_inflate(deflate, TARROW_RAW, dictionary);
  const Bytes stream = wrap(c.format, deflate, with_dict.output);
  const Reference z = reference_inflate(stream, c.format, dictionary);
  ASSERT_EQ(expected_status(z, SIZE_MAX), c.want) << "zlib: " << z.message;
  const std::size_t capacity = 127 * kMaxMatch + 1;
  const Bytes earlier = engine_test::make_data(DataKind::kText, 100000, 6);

  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "used decoder" : "fresh decoder");
    const DecoderPtr d = new_decoder();
    if (used) {
      const Result e = decompress(d.get(), c.format, compress(earlier, c.format), earlier.size());
      ASSERT_EQ(e.status, TARROW_OK);
    }
    if (c.dictionary_size != 0) set_dictionary(d.get(), dictionary);
    const Result r = decompress(d.get(), c.format, stream, capacity);
    EXPECT_EQ(r.status, c.want);
    EXPECT_LE(r.in_used, stream.size());
    if (c.want == TARROW_OK) {
      EXPECT_EQ(r.in_used, stream.size());
      EXPECT_TRUE(r.output == z.output) << first_difference(r.output, z.output);
    } else {
      EXPECT_LE(r.out_size, 1u) << "nothing after the literal";
      EXPECT_TRUE(starts_with(z.output, r.output));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FarBackTest, testing::ValuesIn(kFarBackCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace api_test
