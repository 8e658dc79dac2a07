// Dynamic block headers: the counts, the code-length code, the run-length
// coded lengths and the checks on the codes they give.
#include <gtest/gtest.h>

#include <functional>

#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

using Items = std::vector<ClItem>;
using Body = std::function<void(BitWriter&, const Code& lit, const Code& dist)>;

Items operator+(Items a, const Items& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n zero lengths as runs of 18 and 17, and single zeros for the rest.
Items zeros(int n) {
  Items items;
  for (; n >= 11; n -= std::min(n, 138)) items.push_back({18, std::min(n, 138) - 11});
  if (n >= 3) return items + Items{{17, n - 3}};
  for (; n > 0; --n) items.push_back({0});
  return items;
}

// Literal 'a' and end of block with one-bit codes: lengths 0..256 of a
// 257-symbol literal/length code.
Items a_and_end(int end_length = 1) {
  return zeros('a') + Items{{1}} + zeros(255 - 'a') + Items{{end_length}};
}

DynamicHeader header(int hlit, int hdist, Items items) {
  DynamicHeader h = plain_header({}, {});  // the 19-symbol code-length code
  h.hlit = hlit;
  h.hdist = hdist;
  h.items = std::move(items);
  return h;
}

DynamicHeader with_cl(DynamicHeader h, int hclen, std::initializer_list<std::pair<int, int>> cl) {
  h.hclen = hclen;
  h.cl_lengths.fill(0);
  for (auto [symbol, length] : cl) h.cl_lengths[symbol] = length;
  return h;
}

const Body kAaa = [](BitWriter& w, const Code& lit, const Code&) {
  for (int i = 0; i < 3; ++i) lit.put(w, 'a');
  lit.put(w, kEndOfBlock);
};

struct DynamicCase {
  const char* name;
  DynamicHeader header;
  std::string expected;  // the decoded bytes when the block is accepted
  Body body = nullptr;   // none: the block is refused after its header
  bool counts_only = false;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const DynamicCase& c, std::ostream* os) {
  *os << c.name;
}

// A full literal/length code of 286 symbols (226 of 8 bits, 60 of 9) and a
// full distance code of 30 (2 of 4 bits, 28 of 5).
std::vector<int> full_lit() {
  std::vector<int> l(286, 9);
  std::fill(l.begin(), l.begin() + 226, 8);
  return l;
}
std::vector<int> full_dist() {
  std::vector<int> l(30, 5);
  l[0] = l[1] = 4;
  return l;
}

const DynamicCase kDynamicCases[] = {
    {"Hlit30", header(30, 0, {}), "", nullptr, true},
    {"Hlit31", header(31, 0, {}), "", nullptr, true},
    {"Hdist30", header(0, 30, {}), "", nullptr, true},
    {"Hdist31", header(0, 31, {}), "", nullptr, true},
    {"Hlit29Hdist29", plain_header(full_lit(), full_dist()), "hellohellohe",
     [](BitWriter& w, const Code& lit, const Code& dist) {
       for (char c : std::string("hello")) lit.put(w, c);
       put_length(w, lit, 7);
       put_distance(w, dist, 5);
       lit.put(w, kEndOfBlock);
     }},
    // Only the lengths of 16, 17, 18 and 0 are sent; all literal lengths
    // come out 0.
    {"Hclen0", with_cl(header(0, 0, {{18, 127}, {18, 109}}), 0, {{18, 1}, {0, 1}}), ""},
    {"Hclen15", header(0, 0, a_and_end() + Items{{0}}), "aaa", kAaa},
    {"OversubscribedClCode", with_cl(header(0, 0, {}), 15, {{0, 1}, {1, 1}, {2, 1}}), ""},
    {"IncompleteClCode", with_cl(header(0, 0, {}), 15, {{0, 2}, {1, 2}, {18, 2}}), ""},
    // The same incomplete code-length code, with lengths that would give a
    // usable code if it were accepted.
    {"IncompleteClCodeUsableLengths",
     with_cl(header(0, 0,
                    Items{{18, 'a' - 11}, {1}, {18, 127}, {18, 255 - 'a' - 138 - 11}, {1}, {0}}),
             15, {{0, 2}, {1, 2}, {18, 2}}),
     "", kAaa},
    // One code of length 1: the word no symbol takes decodes to 18 as well.
    {"SingleClCodeBothWords", with_cl(header(0, 0, {{18, 127}, {18, 109, 1}}), 0, {{18, 1}}), ""},
    {"AllClLengthsZero", with_cl(header(0, 0, {}), 15, {}), ""},
    // Symbol 16 repeats 0 when nothing or a run of zeros came before it.
    {"Symbol16First",
     header(0, 0,
            Items{{16, 3}} + zeros('a' - 6) + Items{{1}} + zeros(255 - 'a') + Items{{1}, {0}}),
     "aaa", kAaa},
    {"Symbol16AfterRun",
     header(0, 0, Items{{18, 'a' - 6 - 11}, {16, 3}, {1}} + zeros(255 - 'a') + Items{{1}, {0}}),
     "aaa", kAaa},
    {"Run18EndsAtLastLength", header(0, 10, a_and_end() + Items{{18, 0}}), "aaa", kAaa},
    {"Run18OnePast", header(0, 10, a_and_end() + Items{{18, 1}}), ""},
    {"Run17EndsAtLastLength", header(0, 8, a_and_end() + Items{{17, 6}}), "aaa", kAaa},
    {"Run17OnePast", header(0, 8, a_and_end() + Items{{17, 7}}), ""},
    {"Run16EndsAtLastLength", header(0, 3, a_and_end() + Items{{2}, {16, 0}}), "aaa", kAaa},
    {"Run16OnePast", header(0, 3, a_and_end() + Items{{2}, {16, 1}}), ""},
    // Literal/length symbols 258 and 259 and distance codes 0..9 in one run;
    // distance code 10 alone, with a one-bit code.
    {"Run18IntoDistances", header(3, 10, a_and_end(2) + Items{{2}, {18, 1}, {1}}),
     std::string(43, 'a'),
     [](BitWriter& w, const Code& lit, const Code& dist) {
       for (int i = 0; i < 40; ++i) lit.put(w, 'a');
       put_length(w, lit, 3);
       put_distance(w, dist, 40);
       lit.put(w, kEndOfBlock);
     }},
    {"SingleDistanceCodeOtherWord", header(3, 10, a_and_end(2) + Items{{2}, {18, 1}, {1}}), "",
     [](BitWriter& w, const Code& lit, const Code&) {
       lit.put(w, 'a');
       put_length(w, lit, 3);
       w.bits(1, 1);  // the one-bit distance word that no code takes
     }},
    {"AllLiteralLengthsZero", header(0, 0, zeros(258)), ""},
    {"NoDistancesWith257", header(0, 0, a_and_end() + Items{{0}}), "aaa", kAaa},
    {"NoDistancesWith258", header(1, 0, a_and_end(2) + Items{{2}, {0}}), ""},
};

// The lengths that the header sends, split into the two codes.
std::pair<Code, Code> codes_of(const DynamicHeader& h) {
  const std::vector<int> all = expand_items(h);
  const auto nl = static_cast<std::size_t>(257 + h.hlit);
  return {Code(std::vector<int>(all.begin(), all.begin() + std::min(nl, all.size()))),
          Code(std::vector<int>(all.begin() + std::min(nl, all.size()), all.end()))};
}

// The block after its BFINAL and BTYPE bits; returns the header's bit count.
std::size_t write_block(BitWriter& w, const DynamicCase& c) {
  const std::size_t start = w.bit_count();
  put_dynamic_header(w, c.header, c.counts_only);
  const std::size_t header_bits = w.bit_count() - start;
  if (c.body) {
    const auto [lit, dist] = codes_of(c.header);
    c.body(w, lit, dist);
  }
  return header_bits;
}

class DynamicHeaderTest : public testing::TestWithParam<DynamicCase> {};

// Driven as a block step: a refused header is refused with -1 right after its
// last bit (the input holds nothing more, so any further read raises "EOF").
TEST_P(DynamicHeaderTest, Step) {
  const DynamicCase& c = GetParam();
  BitWriter w;
  const std::size_t header_bits = write_block(w, c);
  const Bytes body = w.take();
  Inflater inflater;
  prepare(inflater, body);
  inflater.zip_block_type = 2;
  std::array<std::uint8_t, ZIP_CHUNK_SIZE> batch{};
  std::int32_t k = 0;
  EXPECT_EQ(raised_by([&] { k = inflater.zip_inflate_dynamic(batch.data(), 0, ZIP_CHUNK_SIZE); }),
            "");
  if (c.expected.empty()) {
    EXPECT_EQ(k, -1);
    if (!c.body) {
      EXPECT_EQ(bits_consumed(inflater), header_bits);
    }
  } else {
    ASSERT_EQ(k, static_cast<std::int32_t>(c.expected.size()));
    EXPECT_EQ(std::string(batch.begin(), batch.begin() + k), c.expected);
    EXPECT_EQ(inflater.zip_block_type, -1);
  }
}

TEST_P(DynamicHeaderTest, WholeStream) {
  const DynamicCase& c = GetParam();
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 2);
  write_block(w, c);
  const Bytes stream = w.take();
  for (bool careful_only : {false, true}) {
    for (const Bytes& input : {stream, padded(stream)}) {
      const Decoded d = decode(input, careful_only);
      EXPECT_EQ(d.error, "");
      EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.expected)
          << "careful_only " << careful_only << ", input of " << input.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynamicHeaderTest, testing::ValuesIn(kDynamicCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicStep, RoomZeroInstallsTheTablesAndDecodesNothing) {
  BitWriter w;
  const DynamicHeader h = header(0, 0, a_and_end() + Items{{0}});
  put_dynamic_header(w, h);
  kAaa(w, Code(expand_items(h)), Code(std::vector<int>{0}));
  const Bytes body = w.take();
  Inflater inflater;
  prepare(inflater, body);
  inflater.zip_block_type = 2;
  std::array<std::uint8_t, ZIP_CHUNK_SIZE> batch{};
  EXPECT_EQ(inflater.zip_inflate_dynamic(batch.data(), 0, 0), 0);
  ASSERT_NE(inflater.zip_lit_table, nullptr);
  EXPECT_EQ(inflater.zip_lit_bits, 1);
  EXPECT_EQ(inflater.zip_dist_table, nullptr);
  EXPECT_EQ(inflater.zip_dist_bits, 0);
  EXPECT_EQ(inflater.zip_inflate_codes(batch.data(), 0, ZIP_CHUNK_SIZE), 3);
}

}  // namespace
}  // namespace engine_test
