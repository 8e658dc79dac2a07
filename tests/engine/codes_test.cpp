// zip_inflate_codes and the fixed-code block step: literals, matches, the
// room of a batch, the window's wrap, invalid codes and input that ends
// inside a code.
#include <gtest/gtest.h>

#include <array>

#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

constexpr std::uint8_t kUnwritten = 0xEE;
using Batch = std::array<std::uint8_t, ZIP_CHUNK_SIZE>;

Batch fresh_batch() {
  Batch b;
  b.fill(kUnwritten);
  return b;
}

// A decoder at the start of a fixed-code block body held in `body`.
void start_fixed_block(Inflater& inflater, const Bytes& body) {
  prepare(inflater, body);
  inflater.zip_block_type = 1;
}

void literals(BitWriter& w, const std::string& text) {
  for (char c : text) fixed_symbol(w, static_cast<unsigned char>(c));
}

TEST(FixedStep, EndOfBlockFirstWritesNothing) {
  BitWriter w;
  fixed_symbol(w, kEndOfBlock);
  const Bytes body = w.take();
  Inflater inflater;
  start_fixed_block(inflater, body);
  Batch batch = fresh_batch();
  EXPECT_EQ(inflater.zip_inflate_fixed(batch.data(), 0, 10), 0);
  EXPECT_EQ(inflater.zip_block_type, -1);
  EXPECT_EQ(batch, fresh_batch());
  EXPECT_EQ(inflater.zip_lit_table, inflater.zip_fixed_lit_table.get());
  EXPECT_EQ(inflater.zip_dist_table, inflater.zip_fixed_dist_table.get());
  EXPECT_EQ(inflater.zip_lit_bits, 7);
  EXPECT_EQ(inflater.zip_dist_bits, 5);
}

TEST(FixedStep, LiteralThatFillsTheRoomReturnsBeforeTheNextCode) {
  BitWriter w;
  literals(w, "xy");  // 8 bits each: exactly two bytes of input
  const Bytes body = w.take();
  Inflater inflater;
  start_fixed_block(inflater, body);
  Batch batch = fresh_batch();
  EXPECT_EQ(inflater.zip_inflate_fixed(batch.data(), 0, 1), 1);
  EXPECT_EQ(batch[0], 'x');
  EXPECT_EQ(bits_consumed(inflater), 8u);
  EXPECT_EQ(inflater.zip_input_pos, 1u);  // the code after it is not even loaded
  EXPECT_EQ(inflater.zip_inflate_codes(batch.data(), 1, 1), 1);
  EXPECT_EQ(batch[1], 'y');
  EXPECT_EQ(batch[2], kUnwritten);
}

struct PendingCase {
  const char* name;
  std::int32_t window_pos;  // where the block starts writing
  std::int32_t room;
  std::int32_t returned;
  std::int32_t copy_length;    // left pending after the call
  std::int32_t copy_distance;  // one past the last source position copied
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const PendingCase& c, std::ostream* os) {
  *os << c.name;
}

// "abcde" then a match of 20 at distance 5, then "z".
const PendingCase kPendingCases[] = {
    {"FiveOfTwentyFit", 0, 10, 10, 15, 5},
    {"FiveOfTwentyFitAcrossTheWrap", 32763, 10, 10, 15, 32768},
    {"MatchEndsOnTheLastByte", 0, 25, 25, 0, 20},
};

class PendingMatchTest : public testing::TestWithParam<PendingCase> {};

TEST_P(PendingMatchTest, StateAfterTheCallAndTheRestInTheNextBatch) {
  const PendingCase& c = GetParam();
  BitWriter w;
  literals(w, "abcde");
  fixed_match(w, 20, 5);
  literals(w, "z");
  fixed_symbol(w, kEndOfBlock);
  const Bytes body = w.take();
  Inflater inflater;
  start_fixed_block(inflater, body);
  inflater.zip_window_pos = c.window_pos;
  inflater.zip_last_block = true;

  Batch first = fresh_batch();
  ASSERT_EQ(inflater.zip_inflate_fixed(first.data(), 0, c.room), c.returned);
  EXPECT_EQ(inflater.zip_copy_length, c.copy_length);
  EXPECT_EQ(inflater.zip_copy_distance, c.copy_distance);
  EXPECT_EQ(inflater.zip_window_pos, ((c.window_pos + c.room - 1) & ZIP_WINDOW_MASK) + 1);
  EXPECT_EQ(inflater.zip_block_type, 1);

  Batch rest = fresh_batch();
  const std::int32_t more = inflater.zip_inflate_chunk(rest.data(), ZIP_CHUNK_SIZE);
  std::string out(first.begin(), first.begin() + c.returned);
  out.append(rest.begin(), rest.begin() + more);
  EXPECT_EQ(out, "abcdeabcdeabcdeabcdeabcdez");
  EXPECT_EQ(inflater.zip_inflate_chunk(rest.data(), ZIP_CHUNK_SIZE), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingMatchTest, testing::ValuesIn(kPendingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct MatchCase {
  const char* name;
  std::size_t stored_prefix;                 // random bytes sent first in a stored block
  std::string lead;                          // literals after them
  std::vector<std::pair<int, int>> matches;  // length, distance
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << c.name;
}

const MatchCase kMatchCases[] = {
    {"Length258Distance1", 0, "q", {{258, 1}}},
    {"RepeatsAcrossBatches", 0, "abc", std::vector<std::pair<int, int>>(30, {258, 3})},
    {"Distance32768", 32768, "", {{10, 32768}, {258, 32768}}},
    {"SourceWrapsPast32767", 40000, "", {{258, 20000}, {200, 32000}}},
    {"DestinationWrapsPast32767", 32760, "", {{20, 100}, {258, 32768}}},
};

// The bytes that a correct decoder produces for the case.
Bytes reference(const MatchCase& c, const Bytes& prefix) {
  Bytes out = prefix;
  out.insert(out.end(), c.lead.begin(), c.lead.end());
  for (auto [length, distance] : c.matches) {
    for (int i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
  }
  return out;
}

class MatchTest : public testing::TestWithParam<std::tuple<MatchCase, bool>> {};

TEST_P(MatchTest, DecodesLikeAPlainCopy) {
  const auto& [c, careful_only] = GetParam();
  const Bytes prefix = make_data(DataKind::kRandom, c.stored_prefix, 3);
  BitWriter w;
  zlib_header(w);
  if (!prefix.empty()) stored_block(w, false, prefix);
  block_header(w, true, 1);
  literals(w, c.lead);
  for (auto [length, distance] : c.matches) fixed_match(w, length, distance);
  fixed_symbol(w, kEndOfBlock);
  const Bytes stream = w.take();
  for (const Bytes& input : {stream, padded(stream)}) {
    const Decoded d = decode(input, careful_only);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.output == reference(c, prefix)) << "input of " << input.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MatchTest,
                         testing::Combine(testing::ValuesIn(kMatchCases), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_careful" : "_default");
                         });

// Every length up to 50 and some longer at each distance up to 64, with a
// literal between matches so that no copy repeats a period it already holds:
// the copies write past their end in pieces, the next token overwrites those
// bytes, and at these distances a piece's source overlaps what the match has
// just written.
TEST(NearMatchTest, EveryLengthAtEachShortDistance) {
  std::vector<int> lengths;
  for (int length = 3; length <= 50; ++length) lengths.push_back(length);
  for (int length : {63, 64, 65, 100, 257, 258}) lengths.push_back(length);
  const Bytes noise = make_data(DataKind::kRandom, 64 + 64 * lengths.size(), 5);
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 1);
  Bytes expected(noise.begin(), noise.begin() + 64);
  for (std::uint8_t byte : expected) fixed_symbol(w, byte);
  std::size_t next_noise = 64;
  for (int distance = 1; distance <= 64; ++distance) {
    for (int length : lengths) {
      const std::uint8_t byte = noise[next_noise++ % noise.size()];
      fixed_symbol(w, byte);
      expected.push_back(byte);
      fixed_match(w, length, distance);
      for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
    }
  }
  fixed_symbol(w, kEndOfBlock);
  const Bytes stream = w.take();
  for (bool careful_only : {false, true}) {
    const Decoded d = decode(padded(stream), careful_only);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.output == expected) << (careful_only ? "careful" : "default");
  }
}

// Every literal and every length symbol of the fixed code, each after a
// literal and after a match: the loop for fixed blocks tells literals from
// the rest by the first bits of the code, before it has the code's entry.
TEST(FixedCodeTest, EverySymbolAfterALiteralAndAfterAMatch) {
  // Lengths of every length symbol: the largest of each, then the bases of
  // those with extra bits.
  const std::vector<int> lengths = {3,   4,   5,   6,  7,  8,   9,   10,  12,  14,  16,  18,  22,
                                    26,  30,  34,  42, 50, 58,  66,  82,  98,  114, 130, 162, 194,
                                    226, 257, 258, 11, 13, 15,  17,  19,  23,  27,  31,  35,  43,
                                    51,  59,  67,  83, 99, 115, 131, 163, 195, 227};
  const Bytes noise = make_data(DataKind::kRandom, 100, 7);
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 1);
  Bytes expected(noise.begin(), noise.end());
  for (std::uint8_t byte : expected) fixed_symbol(w, byte);
  auto match = [&](int length, int distance) {
    fixed_match(w, length, distance);
    for (int i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
  };
  auto literal = [&](int byte) {
    fixed_symbol(w, byte);
    expected.push_back(static_cast<std::uint8_t>(byte));
  };
  for (int byte = 0; byte < 256; ++byte) {
    const int length = lengths[static_cast<std::size_t>(byte) % lengths.size()];
    literal(byte);                 // after a match (or the lead)
    literal(255 - byte);           // after a literal
    match(length, 1 + byte % 97);  // after a literal
    match(lengths[(static_cast<std::size_t>(byte) * 7 + 3) % lengths.size()], 50);  // after a match
  }
  fixed_symbol(w, kEndOfBlock);
  const Bytes stream = w.take();
  for (bool careful_only : {false, true}) {
    const Decoded d = decode(padded(stream), careful_only);
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.output == expected) << (careful_only ? "careful" : "default");
  }
}

struct InvalidCase {
  const char* name;
  int symbol;         // a literal/length symbol
  int distance_code;  // sent after a length symbol, or -1
};

void PrintTo(const InvalidCase& c, std::ostream* os) {
  *os << c.name;
}

const InvalidCase kInvalidCases[] = {
    {"Symbol286", 286, -1},
    {"Symbol287", 287, -1},
    {"DistanceCode30", 257, 30},
    {"DistanceCode31", 257, 31},
};

class InvalidCodeTest : public testing::TestWithParam<InvalidCase> {};

void invalid_body(BitWriter& w, const InvalidCase& c) {
  literals(w, "ab");
  fixed_symbol(w, c.symbol);
  if (c.distance_code >= 0) fixed_dist_code().put(w, c.distance_code);
  fixed_symbol(w, kEndOfBlock);
}

TEST_P(InvalidCodeTest, StepReturnsMinusOne) {
  BitWriter w;
  invalid_body(w, GetParam());
  const Bytes body = w.take();
  Inflater inflater;
  start_fixed_block(inflater, body);
  Batch batch = fresh_batch();
  EXPECT_EQ(inflater.zip_inflate_fixed(batch.data(), 0, 100), -1);
}

TEST_P(InvalidCodeTest, DecodeStopsQuietlyDroppingTheBatch) {
  for (bool careful_only : {false, true}) {
    BitWriter w;
    zlib_header(w);
    stored_block(w, false, Bytes(1024, 's'));  // one whole batch before the block
    block_header(w, true, 1);
    invalid_body(w, GetParam());
    const Bytes stream = w.take();
    for (const Bytes& input : {stream, padded(stream)}) {
      const Decoded d = decode(input, careful_only);
      EXPECT_FALSE(d.raised) << d.error;
      EXPECT_EQ(d.output, Bytes(1024, 's')) << "input of " << input.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidCodeTest, testing::ValuesIn(kInvalidCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Adds nine-bit literals until the bit count is `mod` modulo 8: each one
// moves it on by 1.
void pad_to(BitWriter& w, std::size_t mod, std::string& sent) {
  while (w.bit_count() % 8 != mod) {
    fixed_symbol(w, 0x90);
    sent.push_back(static_cast<char>(0x90));
  }
}

enum class CutPoint {
  kLiteralCode,
  kLiteralSubTable,
  kLengthExtra,
  kDistanceCode,
  kDistanceExtra,
  kUnusedDistanceCode
};

struct CutCase {
  const char* name;
  CutPoint point;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

const CutCase kCutCases[] = {
    {"BeforeLiteralCode", CutPoint::kLiteralCode},
    {"InLiteralSubTable", CutPoint::kLiteralSubTable},
    {"BeforeLengthExtra", CutPoint::kLengthExtra},
    {"BeforeDistanceCode", CutPoint::kDistanceCode},
    {"BeforeDistanceExtra", CutPoint::kDistanceExtra},
    {"InUnusedDistanceCode", CutPoint::kUnusedDistanceCode},
};

class CutInsideCodeTest : public testing::TestWithParam<std::tuple<CutCase, bool>> {};

// 1,030 literals, then a code that the input ends inside of: the first batch
// of 1,024 is kept, the batch in progress is lost.
TEST_P(CutInsideCodeTest, KeepsTheWholeBatchesAndRaisesEof) {
  const auto& [c, careful_only] = GetParam();
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 1);
  std::string sent(1030, 'L');
  literals(w, sent);
  std::size_t cut = 0;
  switch (c.point) {
    case CutPoint::kLiteralCode:  // the 7-bit first-level lookup has no bit
      pad_to(w, 0, sent);
      cut = w.bit_count() / 8;
      literals(w, "x");
      break;
    case CutPoint::kLiteralSubTable:  // 7 bits of the 8-bit code are there
      pad_to(w, 1, sent);
      cut = (w.bit_count() + 7) / 8;
      literals(w, "x");
      break;
    case CutPoint::kLengthExtra:  // length 11: a 7-bit code and 1 extra bit
      pad_to(w, 1, sent);
      put_length(w, fixed_lit_code(), 11);
      cut = (w.bit_count() - 1) / 8;
      put_distance(w, fixed_dist_code(), 1);
      break;
    case CutPoint::kDistanceCode:  // length 3: a 7-bit code, no extra bits
      pad_to(w, 1, sent);
      put_length(w, fixed_lit_code(), 3);
      cut = w.bit_count() / 8;
      put_distance(w, fixed_dist_code(), 1);
      break;
    case CutPoint::kDistanceExtra:  // distance 5: a 5-bit code and 1 extra bit
      pad_to(w, 4, sent);
      fixed_match(w, 3, 5);
      cut = (w.bit_count() - 1) / 8;
      break;
    case CutPoint::kUnusedDistanceCode:  // 1111 begins only the unused codes 30 and 31
      pad_to(w, 5, sent);
      put_length(w, fixed_lit_code(), 3);
      cut = (w.bit_count() + 4) / 8;
      fixed_dist_code().put(w, 30);
      break;
  }
  fixed_symbol(w, kEndOfBlock);
  const Bytes whole = w.take();
  ASSERT_EQ(decode(whole, careful_only).error, "");

  const Decoded d = decode(Bytes(whole.begin(), whole.begin() + cut), careful_only);
  EXPECT_EQ(d.error, "EOF");
  EXPECT_EQ(d.output, Bytes(sent.begin(), sent.begin() + ZIP_CHUNK_SIZE));
}

INSTANTIATE_TEST_SUITE_P(Cases, CutInsideCodeTest,
                         testing::Combine(testing::ValuesIn(kCutCases), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_careful" : "_default");
                         });

TEST(FixedTables, BuiltOnceForManyBlocksAndReinstalledAfterOthers) {
  BitWriter w;
  zlib_header(w);
  block_header(w, false, 1);
  literals(w, "one ");
  fixed_symbol(w, kEndOfBlock);
  stored_block(w, false, {'t', 'w', 'o', ' '});
  block_header(w, true, 1);
  literals(w, "three");
  fixed_match(w, 4, 13);
  fixed_symbol(w, kEndOfBlock);
  const Bytes stream = w.take();
  Inflater inflater;
  EXPECT_EQ(
      decode_with(inflater, stream).output,
      Bytes({'o', 'n', 'e', ' ', 't', 'w', 'o', ' ', 't', 'h', 'r', 'e', 'e', 'o', 'n', 'e', ' '}));
  const HufList* cached = inflater.zip_fixed_lit_table.get();
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(decode_with(inflater, stream).error, "");
  EXPECT_EQ(inflater.zip_fixed_lit_table.get(), cached);
  EXPECT_EQ(inflater.zip_lit_table, cached);
}

}  // namespace
}  // namespace engine_test
