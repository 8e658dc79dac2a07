// Dynamic block headers at the edges of the code-length rules, hand-built:
// what the decoder must refuse, beside what zlib decides on the same stream;
// and headers that zlib refuses as soon as they are read, refused then too,
// wherever in its last byte the header ends, whole and streamed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>

#include "tests/api/api_support.h"
#include "tests/stream/stream_decode.h"

namespace api_test {
namespace {

using engine_test::BitWriter;
using engine_test::ClItem;
using engine_test::Code;
using engine_test::DynamicHeader;

constexpr int kRepeatPrevious = 16;
constexpr int kZeros11To138 = 18;
constexpr int kLiteralCodes = 257;    // HLIT 0
constexpr std::size_t kPadding = 64;  // input beyond any header, so that none is cut short

// A final dynamic block with header h, then the literal/length symbols of
// body coded with the lengths lit.
Bytes dynamic_block(const DynamicHeader& h, const std::vector<int>& lit,
                    const std::vector<int>& body) {
  BitWriter w;
  engine_test::block_header(w, true, 2);
  engine_test::put_dynamic_header(w, h);
  if (!lit.empty()) {
    const Code code(lit);
    for (const int symbol : body) code.put(w, symbol);
  }
  return w.take();
}

// Literal/length lengths: 'A' and the end-of-block code of length 1.
std::vector<int> a_and_end() {
  std::vector<int> lit(kLiteralCodes, 0);
  lit['A'] = 1;
  lit[engine_test::kEndOfBlock] = 1;
  return lit;
}

// Code-length symbols 16, 0, 1 and 18 of length 2 each; up to symbol 1 in
// the order of RFC 1951, 3.2.7, that is 18 lengths (HCLEN 14).
DynamicHeader four_symbol_header() {
  DynamicHeader h;
  h.hclen = 14;
  for (const int s : {kRepeatPrevious, 0, 1, kZeros11To138}) h.cl_lengths[s] = 2;
  return h;
}

// The first length "repeats the previous one", of which there is none.
DynamicHeader first_length_repeats_header() {
  DynamicHeader h = four_symbol_header();
  h.items = {{kRepeatPrevious, 0}, {kZeros11To138, 51}, {1, 0},           // 0..2, 3..64, 'A'
             {kZeros11To138, 127}, {kZeros11To138, 41}, {1, 0}, {1, 0}};  // ..255, end, distance
  return h;
}

Bytes first_length_repeats() {
  return dynamic_block(first_length_repeats_header(), a_and_end(),
                       {'A', 'A', engine_test::kEndOfBlock});
}

// The same lengths with a literal 0 first: a valid block of "AA".
Bytes first_length_given() {
  DynamicHeader h = four_symbol_header();
  h.items = {{0, 0},
             {0, 0},
             {0, 0},
             {kZeros11To138, 51},
             {1, 0},
             {kZeros11To138, 127},
             {kZeros11To138, 41},
             {1, 0},
             {1, 0}};
  return dynamic_block(h, a_and_end(), {'A', 'A', engine_test::kEndOfBlock});
}

// A code-length code without any code.
Bytes empty_code_length_code() {
  DynamicHeader h;
  h.hclen = 0;
  return dynamic_block(h, {}, {});
}

// A code-length code of a single length-1 code (for length 0): every length
// read is 0, so there is no end-of-block code.
DynamicHeader single_code_length_code_header() {
  DynamicHeader h;
  h.hclen = 0;
  h.cl_lengths[0] = 1;
  h.items.assign(kLiteralCodes + 1, ClItem{0, 0});
  return h;
}

Bytes single_code_length_code() {
  return dynamic_block(single_code_length_code_header(), {}, {});
}

// Length codes in the literal/length code but no distance code at all: zlib
// takes it while no length is used; this decoder refuses such a block.
Bytes no_distance_code() {
  std::vector<int> lit(kLiteralCodes + 1, 0);
  lit['A'] = 1;
  lit[engine_test::kEndOfBlock] = 2;
  lit[kLiteralCodes] = 2;
  DynamicHeader h = engine_test::plain_header(lit, {0});
  return dynamic_block(h, lit, {'A', engine_test::kEndOfBlock});
}

// A literal/length code without the end-of-block code: the block can never
// end, so it is invalid from its header on, whatever follows.
std::vector<int> a_alone() {
  std::vector<int> lit(kLiteralCodes, 0);
  lit['A'] = 1;
  return lit;
}

DynamicHeader no_end_of_block_header() {
  return engine_test::plain_header(a_alone(), {1, 1});
}

Bytes no_end_of_block_code() {
  return dynamic_block(no_end_of_block_header(), a_alone(), {'A', 'A', 'A'});
}

struct HeaderCase {
  const char* name;
  Bytes (*stream)();
  bool zlib_accepts;
  tarrow_status want;
};

const HeaderCase kCases[] = {
    {"first_length_given", first_length_given, true, TARROW_OK},
    {"first_length_repeats", first_length_repeats, false, TARROW_BAD_DATA},
    {"empty_code_length_code", empty_code_length_code, false, TARROW_BAD_DATA},
    {"single_code_length_code", single_code_length_code, false, TARROW_BAD_DATA},
    {"no_distance_code", no_distance_code, true, TARROW_BAD_DATA},
    {"no_end_of_block_code", no_end_of_block_code, false, TARROW_BAD_DATA},
};

void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class DynamicHeaderTest : public testing::TestWithParam<std::tuple<HeaderCase, tarrow_format>> {};

TEST_P(DynamicHeaderTest, StatusAndOutput) {
  const auto& [c, format] = GetParam();
  const Bytes deflate = c.stream();
  const Reference raw = reference_inflate(concat(deflate, Bytes(kPadding, 0)), TARROW_RAW);
  ASSERT_EQ(raw.rc == Z_STREAM_END, c.zlib_accepts) << "zlib: " << raw.message;
  const Bytes stream = concat(wrap(format, deflate, raw.output), Bytes(kPadding, 0));
  const DecoderPtr d = new_decoder();
  const Result r = decompress(d.get(), format, stream, 1000);
  EXPECT_EQ(r.status, c.want);
  if (c.want == TARROW_OK) {
    EXPECT_TRUE(r.output == raw.output);
  } else {
    EXPECT_TRUE(starts_with(raw.output, r.output)) << first_difference(r.output, raw.output);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicHeaderTest,
                         testing::Combine(testing::ValuesIn(kCases),
                                          testing::Values(TARROW_RAW, TARROW_ZLIB, TARROW_GZIP)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  format_name(std::get<1>(info.param));
                         });

// Headers that zlib refuses as soon as it has read them, with zlib's message.
struct RefusedHeader {
  const char* name;
  DynamicHeader (*header)();
  const char* zlib_message;
};

// 'A' 1 bit and the end-of-block code 2: one 2-bit word is left unused.
DynamicHeader incomplete_literal_code() {
  std::vector<int> lit = a_and_end();
  lit[engine_test::kEndOfBlock] = 2;
  return engine_test::plain_header(lit, {1, 1});
}

// 'A' 1, 'B' and the end-of-block code 2, 'C' 2: more words than there are.
DynamicHeader over_subscribed_literal_code() {
  std::vector<int> lit = a_and_end();
  lit[engine_test::kEndOfBlock] = 2;
  lit['B'] = 2;
  lit['C'] = 2;
  return engine_test::plain_header(lit, {1, 1});
}

// A single distance code of 2 bits: only one of length 1 may stand alone.
DynamicHeader incomplete_distance_code() {
  return engine_test::plain_header(a_and_end(), {2});
}

const RefusedHeader kRefused[] = {
    {"first_length_repeats", first_length_repeats_header, "invalid bit length repeat"},
    {"single_code_length_code", single_code_length_code_header, "invalid code lengths set"},
    {"no_end_of_block_code", no_end_of_block_header, "invalid code -- missing end-of-block"},
    {"incomplete_literal_code", incomplete_literal_code, "invalid literal/lengths set"},
    {"over_subscribed_literal_code", over_subscribed_literal_code, "invalid literal/lengths set"},
    {"incomplete_distance_code", incomplete_distance_code, "invalid distances set"},
};

void PrintTo(const RefusedHeader& c, std::ostream* os) {
  *os << c.name;
}

// A fixed-code block of `lead` nine-bit literals, then the final dynamic
// block's header alone: each literal moves the header's end one bit on, so
// that over eight leads it ends at every bit of its last byte.
Bytes header_after_literals(const DynamicHeader& h, int lead) {
  constexpr int kNineBitLiteral = 144;
  BitWriter w;
  engine_test::block_header(w, false, 1);
  for (int i = 0; i < lead; ++i) engine_test::fixed_symbol(w, kNineBitLiteral + i);
  engine_test::fixed_symbol(w, engine_test::kEndOfBlock);
  engine_test::block_header(w, true, 2);
  engine_test::put_dynamic_header(w, h);
  return w.take();
}

// Refused by tarrow_decompress and by streaming in single bytes, after the
// bytes zlib decoded before it, with the input ending at the header's last
// byte and with one byte more.
void expect_refused_at_header_end(tarrow_format format, const Bytes& stream,
                                  const char* zlib_message) {
  const Reference z = reference_inflate(stream, format);
  ASSERT_EQ(z.rc, Z_DATA_ERROR);
  ASSERT_EQ(z.message, zlib_message);
  const DecoderPtr d = new_decoder();
  for (const Bytes& input : {stream, concat(stream, Bytes{0})}) {
    SCOPED_TRACE(testing::Message() << input.size() << " input bytes");
    const Result whole = decompress(d.get(), format, input, 1000);
    EXPECT_EQ(whole.status, TARROW_BAD_DATA);
    EXPECT_TRUE(whole.output == z.output) << first_difference(whole.output, z.output);
    const auto one = [](std::size_t) { return std::size_t{1}; };
    const stream_test::Decoded streamed =
        stream_test::stream_decode(d.get(), format, input, one, one);
    EXPECT_EQ(streamed.status, TARROW_BAD_DATA);
    EXPECT_TRUE(streamed.output == z.output) << first_difference(streamed.output, z.output);
  }
}

class RefusedHeaderTest : public testing::TestWithParam<RefusedHeader> {};

TEST_P(RefusedHeaderTest, RefusedWhereverTheHeaderEnds) {
  for (int lead = 0; lead < 8; ++lead) {
    SCOPED_TRACE(testing::Message() << "lead " << lead);
    expect_refused_at_header_end(TARROW_RAW, header_after_literals(GetParam().header(), lead),
                                 GetParam().zlib_message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedHeaderTest, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams found by fuzzing whose header ends in the input's last byte.
struct FoundStream {
  const char* name;
  tarrow_format format;
  std::string_view base64;
  const char* zlib_message;
};

const FoundStream kFound[] = {
    {"no_end_of_block_code", TARROW_RAW,
     "7C0kBCj7////nSO0tLS0tLS0tLS0tAEAAAAAAADyI50jGgA=", "invalid code -- missing end-of-block"},
    {"incomplete_literal_code", TARROW_RAW, "AjQEBxYBAAAAwLza/08U", "invalid literal/lengths set"},
    {"gzip_no_end_of_block_code", TARROW_GZIP,
     "H4sIAAAAAAAAA52u1scCH4sIHwAAAACdJQMGAG1lLnR4dGV4Y2XMcGPtb21tZZfSlobgRbbRnUErQ8q5YgwAAA==",
     "invalid code -- missing end-of-block"},
};

Bytes from_base64(std::string_view text) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    acc = acc << 6 | static_cast<std::uint32_t>(kDigits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
    }
  }
  return out;
}

TEST(FoundStreams, RefusedAtTheInputsLastByte) {
  for (const FoundStream& f : kFound) {
    SCOPED_TRACE(f.name);
    expect_refused_at_header_end(f.format, from_base64(f.base64), f.zlib_message);
  }
}

}  // namespace
}  // namespace api_test
