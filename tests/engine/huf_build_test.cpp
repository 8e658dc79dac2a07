// HufBuild on chosen code lengths: status, first-level width, the tables made
// and the entries that matter for each case.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "inflate/core/tables.h"
#include "tests/engine/huf_walk.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

using Lengths = std::vector<std::int32_t>;

// Symbols not listed keep length 0, meaning no code. Each listed symbol must be below n, since the
// index isn't checked.
Lengths with(std::size_t n, std::initializer_list<std::pair<int, int>> symbol_lengths) {
  Lengths lengths(n, 0);
  for (auto [symbol, length] : symbol_lengths) lengths[symbol] = length;
  return lengths;
}

Lengths fixed_lit() {
  const auto& l = fixed_lit_code().lengths;
  return Lengths(l.begin(), l.end());
}

// Reads the first-level table only, so the build must have a root and index must be below two to
// the power of lookup_bits.
const HufNode& entry(const HufBuild& b, std::size_t index) {
  return b.root->table->entries[index];
}

void expect_node(const HufNode& e, int op, int code_bits, int value) {
  EXPECT_EQ(e.operation, op);
  EXPECT_EQ(e.code_bits, code_bits);
  EXPECT_EQ(e.value, value);
}

enum class Kind { kSimple, kLitLen, kDist };  // which base and extra arrays

struct BuildCase {
  const char* name;
  Lengths lengths;
  int s;
  Kind kind;
  int asked;
  int status;
  int lookup;
  std::vector<std::size_t> sizes;  // tables in list order; empty: not compared
  // The default does nothing but must exist: calling an empty std::function would throw.
  std::function<void(const HufBuild&)> check = [](const HufBuild&) {};
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.name;
}

// The asked width is fitted to the lengths: four two-bit codes asked for 1 get 2, and lengths 1,
// 2, 3, 3 asked for 7 get 3. Codes longer than the width continue in further tables: lengths up to
// 16 asked for 6 give 64, 64 and 16 entries, resolving 6, 6 and 4 bits. EndOfBlockRule and
// NoEndOfBlockNoRule use the same set of lengths, but a one-bit symbol 256 brings the width down
// from 3 to 1.
const BuildCase kBuildCases[] = {
    {"AllZero", Lengths(19, 0), 19, Kind::kSimple, 7, 0, 0, {}},
    {"OneLengthOne",
     with(19, {{3, 1}}),
     19,
     Kind::kSimple,
     7,
     0,
     1,
     {2},
     [](const HufBuild& b) {
       expect_node(entry(b, 0), 16, 1, 3);
       expect_node(entry(b, 1), HUF_INVALID, 1, 3);  // the spare word keeps the symbol's value
     }},
    {"OneLengthTwo",
     with(19, {{5, 2}}),
     19,
     Kind::kSimple,
     7,
     1,
     2,
     {4},
     [](const HufBuild& b) {
       // The symbol takes word 00 and the other three words stay invalid, hence status 1; the lone
       // one-bit code above gets 0 although it is incomplete too.
       expect_node(entry(b, 0), 16, 2, 5);
       for (int i : {1, 2, 3}) EXPECT_EQ(entry(b, i).operation, HUF_INVALID) << i;
     }},
    {"TwoLengthOne",
     with(19, {{7, 1}, {2, 1}}),
     19,
     Kind::kSimple,
     7,
     0,
     1,
     {2},
     [](const HufBuild& b) {
       // Codes of equal length are given out in symbol order, so 2 comes before 7 whatever the
       // order in the list.
       expect_node(entry(b, 0), 16, 1, 2);
       expect_node(entry(b, 1), 16, 1, 7);
     }},
    {"ThreeLengthOne", with(19, {{0, 1}, {1, 1}, {2, 1}}), 19, Kind::kSimple, 7, 2, 1, {}},
    {"FourLengthTwoAskedOne",
     {2, 2, 2, 2},
     4,
     Kind::kSimple,
     1,
     0,
     2,
     {4},
     [](const HufBuild& b) {
       // Words 00, 01, 10, 11 are indexed first bit lowest: 0, 2, 1, 3.
       for (auto [index, symbol] : {std::pair{0, 0}, {2, 1}, {1, 2}, {3, 3}}) {
         expect_node(entry(b, index), 16, 2, symbol);
       }
     }},
    {"OneTwoThreeThree",
     {1, 2, 3, 3},
     4,
     Kind::kSimple,
     7,
     0,
     3,
     {8},
     [](const HufBuild& b) {
       // The words are 0, 10, 110 and 111, indexed first bit lowest. A short code fills every
       // index whose low bits match it: 10 lands on 1 and 5, while 110 lands on 3 alone.
       const int symbol_at[8] = {0, 1, 0, 2, 0, 1, 0, 3};
       const int bits_of[4] = {1, 2, 3, 3};
       for (int i = 0; i < 8; ++i)
         expect_node(entry(b, i), 16, bits_of[symbol_at[i]], symbol_at[i]);
     }},
    {"FixedDistance",
     Lengths(30, 5),
     0,
     Kind::kDist,
     5,
     1,
     5,
     {32},
     [](const HufBuild& b) {
       // For a symbol with a base, operation is the count of extra bits and value the base:
       // distance code 0 has no extra bits and base 1.
       expect_node(entry(b, 0), 0, 5, 1);
       // Words 30 and 31 have no symbol; with their bits reversed they are indexes 15 and 31. They
       // keep the value of the last symbol, 29.
       for (int i : {15, 31}) expect_node(entry(b, i), HUF_INVALID, 5, 24577);
     }},
    {"FixedLitLen",
     fixed_lit(),
     257,
     Kind::kLitLen,
     7,
     0,
     7,
     {},
     [](const HufBuild& b) {
       const auto sizes = table_sizes(b.root.get());
       EXPECT_EQ(sizes.size(), 105u);
       // 128 first-level entries, 76 tables of 2 for the 152 eight-bit codes and 28 tables of 4
       // for the 112 nine-bit codes: 128 + 152 + 112 = 392.
       EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}), 392u);
       ASSERT_EQ(sizes[0], 128u);
       int words = 0;
       int links = 0;
       for (const HufNode& e : b.root->table->entries) {
         EXPECT_EQ(e.code_bits, 7);
         // A link's operation is 16 plus the index bits of its table, so 17 leads to 2 entries and
         // 18 to 4.
         if (e.operation == 17 || e.operation == 18) ++links;
         if (e.operation <= 16) ++words;
       }
       // The 24 seven-bit codes, symbols 256 to 279, end in the first level; with the 104 links
       // they fill all 128 entries.
       EXPECT_EQ(words, 24);
       EXPECT_EQ(links, 104);
       // End of block has the all-zero seven-bit word and its own operation, 15.
       expect_node(entry(b, 0), 15, 7, 256);
       const Code& fixed = fixed_lit_code();
       // 286 and 287 share their first seven bits, so one link leads to both.
       const HufNode& link = entry(b, reversed(fixed.words[286], 8) & 0x7F);
       EXPECT_EQ(link.operation, 17);
       const HufTable* sub = link.sub_table;
       ASSERT_EQ(sub->entries.size(), 2u);
       // Both symbols have codes but no match length, so their entries are invalid; code_bits
       // counts only the one bit left after the first seven.
       for (const HufNode& e : sub->entries) expect_node(e, HUF_INVALID, 1, 0);
     }},
    {"EndOfBlockRule",
     with(288, {{256, 1}, {0, 2}, {1, 3}, {2, 3}}),
     257,
     Kind::kLitLen,
     9,
     0,
     1,
     {2, 4}},
    {"NoEndOfBlockNoRule",
     with(288, {{0, 1}, {1, 2}, {2, 3}, {3, 3}}),
     257,
     Kind::kLitLen,
     9,
     0,
     3,
     {8}},
    {"WidthOneAboveLimit", {6, 7}, 0, Kind::kDist, 6, 1, 7, {128}},
    {"OneToSixteenAsked16",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16},
     0,
     Kind::kDist,
     16,
     0,
     16,
     {65536}},
    {"OneToSixteenAsked6",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16},
     0,
     Kind::kDist,
     6,
     0,
     6,
     {64, 64, 16}},
};

class HufBuildTest : public testing::TestWithParam<BuildCase> {};

TEST_P(HufBuildTest, StatusWidthAndTables) {
  const BuildCase& c = GetParam();
  const std::int32_t* base = c.kind == Kind::kLitLen ? zip_length_base
                             : c.kind == Kind::kDist ? zip_dist_base
                                                     : nullptr;
  const std::int32_t* extra = c.kind == Kind::kLitLen ? zip_length_extra
                              : c.kind == Kind::kDist ? zip_dist_extra
                                                      : nullptr;
  const HufBuild b(c.lengths.data(), static_cast<std::int32_t>(c.lengths.size()), c.s, base, extra,
                   c.asked);
  EXPECT_EQ(b.status, c.status);
  EXPECT_EQ(b.lookup_bits, c.lookup);
  if (!c.sizes.empty()) {
    EXPECT_EQ(table_sizes(b.root.get()), c.sizes);
  }
  // The width alone doesn't tell: ThreeLengthOne reports width 1 and still has no root.
  const bool no_root = c.status == HUF_OVERSUBSCRIBED || c.lookup == 0;
  EXPECT_EQ(b.root == nullptr, no_root);
  if (b.root != nullptr) c.check(b);
}

INSTANTIATE_TEST_SUITE_P(Cases, HufBuildTest, testing::ValuesIn(kBuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine_test
