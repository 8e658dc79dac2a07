// HufBuild against its definition on many seeded random length sets: every
// canonical code word reaches its own symbol after exactly its length, every
// slot is written, and the status agrees with the Kraft sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>
#include <sstream>

#include "tests/engine/huf_walk.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

constexpr int kMaxLength = 16;
constexpr int kSets = 2000;

int uniform(std::mt19937& rng, int lo, int hi) {
  return lo + static_cast<int>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

// Leaf depths of a complete code of `leaves` words (at least 2), found by
// splitting random leaves.
std::vector<int> complete_depths(std::mt19937& rng, int leaves, int max_length) {
  std::vector<int> depths = {1, 1};
  while (static_cast<int>(depths.size()) < leaves) {
    std::vector<std::size_t> splittable;
    for (std::size_t i = 0; i < depths.size(); ++i) {
      if (depths[i] < max_length) splittable.push_back(i);
    }
    if (splittable.empty()) break;
    const std::size_t i = splittable[rng() % splittable.size()];
    ++depths[i];
    depths.push_back(depths[i]);
  }
  return depths;
}

enum class Shape { kComplete, kIncomplete, kOversubscribed, kSingle, kRandom };

// A length set of n symbols in the given shape (the shape is a target: a
// random set may land anywhere).
std::vector<std::int32_t> make_lengths(std::mt19937& rng, int n, Shape shape) {
  std::vector<std::int32_t> lengths(n, 0);
  std::vector<int> symbols(n);
  for (int i = 0; i < n; ++i) symbols[i] = i;
  std::shuffle(symbols.begin(), symbols.end(), rng);
  const int max_length = uniform(rng, 1, kMaxLength);
  if (shape == Shape::kRandom) {
    for (auto& l : lengths) l = rng() % 3 == 0 ? 0 : uniform(rng, 1, max_length);
    return lengths;
  }
  if (shape == Shape::kSingle || n < 2) {
    lengths[symbols[0]] = uniform(rng, 1, max_length);
    return lengths;
  }
  const auto depths = complete_depths(rng, uniform(rng, 2, n), max_length);
  for (std::size_t i = 0; i < depths.size(); ++i) lengths[symbols[i]] = depths[i];
  const int used = static_cast<int>(depths.size());
  if (shape == Shape::kIncomplete) {
    // Drop a few symbols, or make one word longer.
    if (rng() % 2 == 0 && used > 1) {
      for (int k = uniform(rng, 1, used - 1); k > 0; --k) lengths[symbols[rng() % used]] = 0;
    } else {
      auto& l = lengths[symbols[rng() % used]];
      if (l < kMaxLength) ++l;
    }
  } else if (shape == Shape::kOversubscribed) {
    // Shorten one word, or give one more symbol a code.
    auto& l = lengths[symbols[rng() % used]];
    if (l > 1 && (used == n || rng() % 2 == 0)) {
      --l;
    } else if (used < n) {
      lengths[symbols[used]] = uniform(rng, 1, kMaxLength);
    }
  }
  return lengths;
}

// The status that the Kraft sum of the lengths calls for.
int expected_status(const std::vector<std::int32_t>& lengths) {
  std::int64_t kraft = 0;
  int longest = 0;
  for (int l : lengths) {
    if (l == 0) continue;
    kraft += std::int64_t{1} << (kMaxLength - l);
    longest = std::max(longest, l);
  }
  constexpr std::int64_t kWhole = std::int64_t{1} << kMaxLength;
  if (kraft > kWhole) return HUF_OVERSUBSCRIBED;
  if (kraft == kWhole || longest <= 1) return HUF_COMPLETE;
  return HUF_INCOMPLETE;
}

std::string describe(const std::vector<std::int32_t>& lengths, int s, int asked) {
  std::ostringstream o;
  o << "n=" << lengths.size() << " s=" << s << " asked=" << asked << " lengths:";
  for (int l : lengths) o << ' ' << l;
  return o.str();
}

struct Build {
  std::vector<std::int32_t> lengths;
  int s;
  int asked;
};

// Values for symbols at or above s: distinct, so a leaf names its symbol.
std::vector<std::int32_t> kBase = [] {
  std::vector<std::int32_t> v(288);
  for (int i = 0; i < 288; ++i) v[i] = 1000 + i;
  return v;
}();
std::vector<std::int32_t> kExtra = [] {
  std::vector<std::int32_t> v(288);
  for (int i = 0; i < 288; ++i) v[i] = i % 14;
  return v;
}();

void expect_leaf_is(const HufNode& leaf, int symbol, int s) {
  if (symbol < s) {
    EXPECT_EQ(leaf.operation, symbol < 256 ? 16 : 15) << "symbol " << symbol;
    EXPECT_EQ(leaf.value, symbol) << "symbol " << symbol;
  } else {
    EXPECT_EQ(leaf.operation, kExtra[symbol - s]) << "symbol " << symbol;
    EXPECT_EQ(leaf.value, kBase[symbol - s]) << "symbol " << symbol;
  }
}

// Every slot written; links lead to listed tables of the width they name and
// carry the width of the table that holds them.
void check_tables(const HufBuild& b) {
  const auto tables = list_tables(b.root.get());
  const std::set<const HufTable*> listed(tables.begin(), tables.end());
  EXPECT_EQ(tables[0]->entries.size(), std::size_t{1} << b.lookup_bits);
  for (const HufTable* t : tables) {
    const int width = std::countr_zero(t->entries.size());
    EXPECT_EQ(t->entries.size(), std::size_t{1} << width);
    for (const HufNode& e : t->entries) {
      ASSERT_NE(e.code_bits, 0) << "a slot was left unwritten";
      EXPECT_LE(e.code_bits, width);
      if (e.operation > 16 && e.operation != HUF_INVALID) {
        ASSERT_TRUE(listed.count(e.sub_table)) << "link to a table outside the list";
        EXPECT_EQ(e.sub_table->entries.size(), std::size_t{1} << (e.operation - 16));
        EXPECT_EQ(e.code_bits, width);
      }
    }
  }
}

// Each symbol's canonical word, followed by random bits, decodes to it after
// exactly its length; random inputs decode either to the symbol whose word
// they begin with or, for no such symbol, to an invalid entry.
void check_lookups(const HufBuild& b, const Build& in, std::mt19937& rng) {
  std::vector<int> lengths(in.lengths.begin(), in.lengths.end());
  const auto words = canonical_words(lengths);
  const int n = static_cast<int>(lengths.size());
  for (int sym = 0; sym < n; ++sym) {
    const int len = lengths[sym];
    if (len == 0) continue;
    const std::uint32_t stream = reversed(words[sym], len) | (rng() << len);
    const Lookup r = look_up(b.root.get(), b.lookup_bits, stream);
    ASSERT_NE(r.leaf->operation, HUF_INVALID) << "symbol " << sym;
    expect_leaf_is(*r.leaf, sym, in.s);
    EXPECT_EQ(r.consumed, len) << "symbol " << sym;
    EXPECT_LE(r.span, kMaxLength) << "symbol " << sym;
    // The level holding the end-of-block code ends exactly at its length.
    if (sym == 256) {
      EXPECT_EQ(r.span, len);
    }
  }
  for (int probe = 0; probe < 64; ++probe) {
    const std::uint32_t stream = rng();
    const Lookup r = look_up(b.root.get(), b.lookup_bits, stream);
    int owner = -1;
    for (int sym = 0; sym < n; ++sym) {
      const int len = lengths[sym];
      if (len != 0 && (stream & ((1u << len) - 1)) == reversed(words[sym], len)) owner = sym;
    }
    if (owner < 0) {
      EXPECT_EQ(r.leaf->operation, HUF_INVALID) << "stream " << stream;
    } else {
      expect_leaf_is(*r.leaf, owner, in.s);
      EXPECT_EQ(r.consumed, lengths[owner]);
    }
  }
}

TEST(HufBuildProperty, RandomLengthSetsDecodeCanonically) {
  std::mt19937 rng(20240611);
  std::array<int, 3> seen{};
  for (int set = 0; set < kSets; ++set) {
    const auto shape = static_cast<Shape>(set % 5);
    const int n = rng() % 4 == 0 ? uniform(rng, 257, 288) : uniform(rng, 1, 288);
    Build in{make_lengths(rng, n, shape), 0, uniform(rng, 1, kMaxLength)};
    in.s = rng() % 2 == 0 ? n : uniform(rng, 0, n);
    SCOPED_TRACE(describe(in.lengths, in.s, in.asked));

    const HufBuild b(in.lengths.data(), n, in.s, kBase.data(), kExtra.data(), in.asked);
    const bool any = std::any_of(in.lengths.begin(), in.lengths.end(), [](int l) { return l; });
    const int status = any ? expected_status(in.lengths) : HUF_COMPLETE;
    ASSERT_EQ(b.status, status);
    ++seen[status];
    if (!any || status == HUF_OVERSUBSCRIBED) {
      EXPECT_EQ(b.root, nullptr);
      if (!any) {
        EXPECT_EQ(b.lookup_bits, 0);
      }
      continue;
    }
    ASSERT_NE(b.root, nullptr);
    check_tables(b);
    check_lookups(b, in, rng);
    if (HasFailure()) return;  // one failing set is enough to read
  }
  // The generator reaches every status often.
  for (int count : seen) EXPECT_GT(count, kSets / 10);
}

// With a too-long set of lengths the width reported is the request clamped to
// the shortest and longest lengths.
TEST(HufBuildProperty, OversubscribedReportsClampedWidth) {
  const std::vector<std::int32_t> lengths = {3, 3, 3, 3, 3, 3, 3, 3, 3, 5};
  for (auto [asked, width] : {std::pair{1, 3}, {4, 4}, {9, 5}}) {
    const HufBuild b(lengths.data(), 10, 10, nullptr, nullptr, asked);
    EXPECT_EQ(b.status, HUF_OVERSUBSCRIBED);
    EXPECT_EQ(b.lookup_bits, width) << "asked " << asked;
  }
}

}  // namespace
}  // namespace engine_test
