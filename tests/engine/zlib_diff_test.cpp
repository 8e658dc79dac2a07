// The Inflater against zlib, byte for byte, on inputs of several kinds and
// sizes compressed by zlib with a covering set of its settings; and several
// decodes on one Inflater. Every case runs with the default decode and with
// the careful path alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

struct DiffCase {
  std::string name;
  DataKind kind;
  std::size_t size;
  ZlibParams params;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const DiffCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
constexpr const char* kStrategyNames[] = {"default", "filtered", "huffman", "rle", "fixed"};
constexpr int kMemLevels[] = {1, 8, 9};
constexpr DataKind kKinds[] = {DataKind::kText, DataKind::kBinary, DataKind::kRandom,
                               DataKind::kRuns};

DiffCase make_case(DataKind kind, std::size_t size, int level, int strategy_index, int window_bits,
                   int mem_level) {
  std::ostringstream name;
  name << kind_name(kind) << '_' << size << "_l" << level << '_' << kStrategyNames[strategy_index]
       << "_w" << window_bits << "_m" << mem_level;
  return {name.str(), kind, size, {level, window_bits, mem_level, kStrategies[strategy_index]}};
}

// Three sweeps, each varying some settings while the others rotate:
// sizes (0 to 2 MB, batch multiples and their neighbours) for each kind;
// every level with every strategy; every window size with every memory level.
std::vector<DiffCase> diff_cases() {
  std::vector<DiffCase> cases;
  const std::size_t sizes[] = {0, 1, 100, 1023, 1024, 1025, 3072, 65536, 100000, 1048576, 2097152};
  int i = 0;
  for (DataKind kind : kKinds) {
    for (std::size_t size : sizes) {
      cases.push_back(make_case(kind, size, 1 + (i * 4) % 9, i % 5, 15 - i % 7, kMemLevels[i % 3]));
      ++i;
    }
  }
  for (int level = 0; level <= 9; ++level) {
    for (int s = 0; s < 5; ++s) {
      cases.push_back(make_case(kKinds[(level + s) % 2], 150000, level, s, 9 + (level + s) % 7,
                                kMemLevels[s % 3]));
    }
  }
  for (int window_bits = 9; window_bits <= 15; ++window_bits) {
    for (int m : kMemLevels) {
      cases.push_back(make_case(window_bits % 2 ? DataKind::kText : DataKind::kRuns, 300000,
                                1 + (window_bits + m) % 9, (window_bits + m) % 5, window_bits, m));
    }
  }
  return cases;
}

class ZlibDiffTest : public testing::TestWithParam<std::tuple<DiffCase, bool>> {};

TEST_P(ZlibDiffTest, SameBytesAsZlib) {
  const auto& [c, careful_only] = GetParam();
  const Bytes data = make_data(c.kind, c.size, static_cast<std::uint32_t>(c.size) + 7);
  const Bytes stream = zlib_compress(data, c.params);
  const Bytes want = zlib_decompress(stream);
  ASSERT_TRUE(want == data) << "zlib round trip";
  const Decoded d = decode(stream, careful_only);
  EXPECT_EQ(d.error, "");
  EXPECT_TRUE(d.output == want) << first_difference(d.output, want);
  if (!careful_only) {
    EXPECT_EQ(Inflater().zip_count_output(stream, 0), want.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Sweep, ZlibDiffTest,
                         testing::Combine(testing::ValuesIn(diff_cases()), testing::Bool()),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "_careful" : "_default");
                         });

// Random bytes with every other 100-byte piece a copy of one before it: zlib
// codes the literals with lengths of 8 bits or more, so no two literal codes
// share a first-level slot and the blocks decode without pair entries, also
// where they are long; the matches keep zlib from storing them.
TEST(FlatLiteralCodeTest, LongBlocksWithoutPairsAsZlib) {
  Bytes data = make_data(DataKind::kRandom, 400000, 21);
  std::mt19937 pick(5);
  for (std::size_t at = 2000; at + 100 <= data.size(); at += 200) {
    const std::size_t from = at - 100 - pick() % 1800;
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), 100,
                data.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED}) {
    SCOPED_TRACE(strategy);
    const Bytes stream = zlib_compress(data, {.level = 6, .strategy = strategy});
    ASSERT_LT(stream.size(), data.size() * 3 / 4) << "zlib found the copies";
    for (const bool careful_only : {false, true}) {
      const Decoded d = decode(stream, careful_only);
      EXPECT_EQ(d.error, "");
      EXPECT_TRUE(d.output == data) << first_difference(d.output, data);
    }
  }
}

// Streams cut short or with one bit flipped: the default decode stops where
// the careful path stops, with the same message and the same whole batches.
class DamagedStreamTest : public testing::TestWithParam<int> {};

TEST_P(DamagedStreamTest, DefaultDecodeAgreesWithCarefulPath) {
  constexpr int kStrategyOf[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY};
  const Bytes data = make_data(DataKind::kText, 60000, 21);
  const Bytes stream = zlib_compress(data, {.level = 6, .strategy = kStrategyOf[GetParam()]});
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam()));
  std::vector<Bytes> damaged;
  for (std::size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 150) {
    damaged.emplace_back(stream.begin(), stream.begin() + cut);
  }
  for (std::size_t back = 1; back <= 8; ++back) {
    damaged.emplace_back(stream.begin(), stream.end() - back);
  }
  const std::size_t truncated = damaged.size();
  for (int i = 0; i < 150; ++i) {
    Bytes flipped = stream;
    flipped[2 + rng() % (stream.size() - 2)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    damaged.push_back(std::move(flipped));
  }
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    const Decoded fast = decode(damaged[i], false);
    const Decoded careful = decode(damaged[i], true);
    ASSERT_EQ(fast.error, careful.error) << "damaged stream " << i;
    ASSERT_TRUE(fast.output == careful.output)
        << "damaged stream " << i << ": " << first_difference(fast.output, careful.output);
    // The count reaches the point of the stop: at least what a decode keeps,
    // and less than the batch it drops and one match more.
    const std::size_t count = Inflater().zip_count_output(damaged[i], 0);
    EXPECT_GE(count, careful.output.size()) << "damaged stream " << i;
    EXPECT_LT(count, careful.output.size() + ZIP_CHUNK_SIZE + 258) << "damaged stream " << i;
    if (i < truncated) {  // a cut keeps whole batches of the true output, or all of it
      const bool whole_batches =
          careful.output.size() % ZIP_CHUNK_SIZE == 0 &&
          std::equal(careful.output.begin(), careful.output.end(), data.begin());
      EXPECT_TRUE(whole_batches || careful.output == data) << "cut stream " << i;
    }
  }
}

constexpr const char* kDamagedNames[] = {"dynamic", "fixed", "huffman"};

INSTANTIATE_TEST_SUITE_P(Strategies, DamagedStreamTest, testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(kDamagedNames[info.param]); });

// Where the input ends, the default decode goes on with its own tables only
// while the careful path could not run out of input within the next code. A
// cut shows a difference only where it decides whether a batch is complete,
// so the cuts tried are those around the shortest prefix that completes each
// batch (found with the careful path), and the last 40.
TEST(StreamEndTest, CutsAtBatchEndsAgreeWithCarefulPath) {
  constexpr int kStrategyOf[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const Bytes data = make_data(seed % 4 == 3 ? DataKind::kRuns : DataKind::kText,
                                 6000 + seed * 997 % 9000, seed);
    const Bytes stream = zlib_compress(data, {.level = 6, .strategy = kStrategyOf[seed % 4]});
    auto prefix = [&](std::size_t n) {
      return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n));
    };
    std::vector<std::size_t> cuts;
    for (std::size_t end = ZIP_CHUNK_SIZE; end <= data.size(); end += ZIP_CHUNK_SIZE) {
      std::size_t lo = 2;  // the shortest prefix whose careful decode keeps `end` bytes
      std::size_t hi = stream.size();
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (decode(prefix(mid), true).output.size() >= end) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      for (std::size_t c = lo > 5 ? lo - 3 : 2; c <= lo + 1 && c <= stream.size(); ++c) {
        cuts.push_back(c);
      }
    }
    for (std::size_t back = 0; back < 40 && back + 2 <= stream.size(); ++back) {
      cuts.push_back(stream.size() - back);
    }
    for (const std::size_t size : cuts) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", first " << size << " bytes");
      const Decoded fast = decode(prefix(size), false);
      const Decoded careful = decode(prefix(size), true);
      ASSERT_EQ(fast.error, careful.error);
      ASSERT_TRUE(fast.output == careful.output) << first_difference(fast.output, careful.output);
      if (size + 4 >= stream.size()) {  // at most the trailer is cut
        ASSERT_TRUE(careful.output == data);
      }
    }
  }
}

class ReuseTest : public testing::TestWithParam<bool> {};

// One Inflater decodes a series of streams, a failing one among them: each
// output matches zlib, the window stays the same and the fixed tables are
// built by the first fixed-code block only. The output vector starts with
// stale bytes, fewer or more than the decode gives; none of them remain.
TEST_P(ReuseTest, SeveralDecodesOnOneInflater) {
  Inflater inflater;
  inflater.zip_careful_only = GetParam();
  const Bytes text = make_data(DataKind::kText, 70000, 11);
  const Bytes fixed = zlib_compress(text, {.level = 6, .strategy = Z_FIXED});
  const std::vector<Bytes> streams = {
      zlib_compress(make_data(DataKind::kBinary, 50000, 12)),
      fixed,
      Bytes(fixed.begin(), fixed.begin() + fixed.size() / 2),  // cut: "EOF"
      zlib_compress(make_data(DataKind::kRuns, 90000, 13), {.level = 9, .strategy = Z_RLE}),
      zlib_compress(text, {.level = 0}),
      fixed,
      zlib_compress(make_data(DataKind::kText, 5000, 14), {.level = 1, .strategy = Z_HUFFMAN_ONLY}),
  };
  const HufList* fixed_tables = nullptr;
  const void* window = nullptr;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const Decoded d = decode_with(inflater, streams[i], 0, Bytes(i % 2 ? 300000 : 3, 0xEE));
    if (i == 2) {
      EXPECT_EQ(d.error, "EOF");
      EXPECT_EQ(d.output.size() % ZIP_CHUNK_SIZE, 0u);
      EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), text.begin()));
      continue;
    }
    EXPECT_EQ(d.error, "");
    EXPECT_TRUE(d.output == zlib_decompress(streams[i]));
    if (window == nullptr) window = inflater.zip_window.get();
    EXPECT_EQ(inflater.zip_window.get(), window);
    if (fixed_tables == nullptr) fixed_tables = inflater.zip_fixed_lit_table.get();
    EXPECT_EQ(inflater.zip_fixed_lit_table.get(), fixed_tables);
  }
  EXPECT_NE(fixed_tables, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, ReuseTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "careful" : "default"; });

}  // namespace
}  // namespace engine_test
