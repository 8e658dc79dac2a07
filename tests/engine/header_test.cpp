// The zlib header checks of zip_inflate: what is refused, with which message,
// and what happens to the caller's output vector.
#include <gtest/gtest.h>

#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

const Bytes kSentinel = {0xEE, 0xEE, 0xEE};
// A final stored block holding "abc", to follow an accepted header.
const Bytes kStoredAbc = {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};

Bytes with_abc(Bytes header) {
  header.insert(header.end(), kStoredAbc.begin(), kStoredAbc.end());
  return header;
}

struct HeaderCase {
  const char* name;
  Bytes input;
  const char* error;  // "" when the stream decodes
  Bytes output;       // what the pre-filled output vector holds afterwards
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

const HeaderCase kHeaderCases[] = {
    {"MethodNot8", {0x79, 0x9C}, "Unsupported compression.", kSentinel},
    {"DictWithGoodCheck", {0x78, 0xBB}, "DICT", kSentinel},
    {"DictLevelZero", {0x78, 0x20}, "DICT", kSentinel},
    {"BadCheck", {0x78, 0x9D}, "FCHECK", kSentinel},
    // CINFO is ignored, from 15 down to 0.
    {"Cinfo15", with_abc({0xF8, 0x00}), "", {'a', 'b', 'c'}},
    {"Cinfo0", with_abc({0x08, 0x1D}), "", {'a', 'b', 'c'}},
    // Both header bytes are read before either is tested.
    {"OneByte", {0x79}, "EOF", kSentinel},
    {"Empty", {}, "EOF", kSentinel},
    // An accepted header empties the output before the first block is read.
    {"HeaderAlone", {0x78, 0x9C}, "EOF", {}},
};

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, RaisesItsMessageAndKeepsOrEmptiesOutput) {
  const HeaderCase& c = GetParam();
  Inflater inflater;
  const Decoded d = decode_with(inflater, c.input, 0, kSentinel);
  EXPECT_EQ(d.error, c.error);
  EXPECT_EQ(d.output, c.output);
  // The window is allocated before the header is read, also when it is refused.
  EXPECT_NE(inflater.zip_window, nullptr);
  // Asked beforehand, the header rule gives the same answer.
  if (c.input.size() >= 2) {
    const char* refusal = zip_header_error(c.input[0], c.input[1]);
    EXPECT_EQ(std::string(refusal ? refusal : ""), c.output == kSentinel ? c.error : "");
  }
  EXPECT_EQ(Inflater().zip_count_output(c.input, 0), d.output == kSentinel ? 0 : d.output.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, HeaderTest, testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
