// Dynamic block headers at the edges of the code-length rules, hand-built:
// what the decoder must refuse, beside what zlib decides on the same stream.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/api/api_support.h"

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
Bytes first_length_repeats() {
  DynamicHeader h = four_symbol_header();
  h.items = {{kRepeatPrevious, 0}, {kZeros11To138, 51}, {1, 0},           // 0..2, 3..64, 'A'
             {kZeros11To138, 127}, {kZeros11To138, 41}, {1, 0}, {1, 0}};  // ..255, end, distance
  return dynamic_block(h, a_and_end(), {'A', 'A', engine_test::kEndOfBlock});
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
Bytes single_code_length_code() {
  DynamicHeader h;
  h.hclen = 0;
  h.cl_lengths[0] = 1;
  h.items.assign(kLiteralCodes + 1, ClItem{0, 0});
  return dynamic_block(h, {}, {});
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
Bytes no_end_of_block_code() {
  std::vector<int> lit(kLiteralCodes, 0);
  lit['A'] = 1;
  DynamicHeader h = engine_test::plain_header(lit, {1, 1});
  return dynamic_block(h, lit, {'A', 'A', 'A'});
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

}  // namespace
}  // namespace api_test
