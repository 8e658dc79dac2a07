// The parallel decode against the single-threaded one, with chunks of a few
// KiB so that a modest stream has dozens of chunk starts: the same status, the
// same bytes handed to the sink, the same input used and output size, for
// streams made to be hard, real compressors' files, damaged and cut streams,
// and a sink that stops.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "inflate/parallel/block_finder.h"
#include "tests/engine/sample_data.h"
#include "tests/parallel/parallel_streams.h"
#include "tests/parallel/parallel_support.h"

namespace parallel_test {
namespace {

using engine_test::DataKind;
using engine_test::make_data;

// Thread counts and chunk sizes: a thread or two over few chunks each, more
// threads than processors, an odd chunk size, and the defaults.
const std::array<Setting, 5> kSettings = {{{2, 4096}, {3, 5000}, {8, 4096}, {16, 65536}, {0, 0}}};

void expect_same_everywhere(tarrow_format f, const Bytes& in) {
  const Outcome want = single_decode(f, in);
  for (const Setting& s : kSettings) {
    EXPECT_EQ(difference(parallel_decode(f, in, s), want), "") << setting_name(s);
  }
}

Bytes text_and_binary(std::size_t size) {
  return api_test::concat(make_data(DataKind::kText, size / 2, 7),
                          make_data(DataKind::kBinary, size - size / 2, 8));
}

Bytes compressed(const Bytes& data, tarrow_format f, int level, int strategy = Z_DEFAULT_STRATEGY) {
  return api_test::compress(data, f, {level, strategy});
}

Bytes far_match_stream(tarrow_format f) {
  Bytes data;
  const Bytes body = far_matches(4 << 20, 64 << 10, data);
  return api_test::wrap(f, body, data);
}

// A gzip file held in stored blocks: the block headers inside it look like
// chunk starts to a search and decode for a while before they fail.
Bytes gzip_in_stored(tarrow_format f, int level) {
  const Bytes inner = compressed(text_and_binary(600 << 10), TARROW_GZIP, 6);
  return compressed(inner, f, level);
}

// What the decode must have done at 8 threads on 4 KiB chunks, besides
// matching: nothing in particular (a stream too small, or blocks it cannot
// find), accepted chunks after the first, or those and speculative chunks
// that it turned down (false starts caught).
enum class Shows { kMatchOnly, kChunks, kFalseStarts };

struct HardCase {
  const char* name;
  tarrow_format format;
  std::function<Bytes()> make;
  Shows shows = Shows::kChunks;
};

const std::vector<HardCase>& hard_cases() {
  static const std::vector<HardCase> cases = {
      {"text_level6_gzip", TARROW_GZIP,
       [] { return compressed(make_data(DataKind::kText, 1 << 20), TARROW_GZIP, 6); }},
      {"text_level1_zlib", TARROW_ZLIB,
       [] { return compressed(make_data(DataKind::kText, 1 << 20), TARROW_ZLIB, 1); }},
      {"mixed_level9_raw", TARROW_RAW,
       [] { return compressed(text_and_binary(1 << 20), TARROW_RAW, 9); }},
      {"binary_level6_gzip", TARROW_GZIP,
       [] { return compressed(make_data(DataKind::kBinary, 1 << 20), TARROW_GZIP, 6); }},
      {"fixed_blocks_gzip", TARROW_GZIP,
       [] { return compressed(text_and_binary(1 << 20), TARROW_GZIP, 6, Z_FIXED); },
       Shows::kMatchOnly},
      {"fixed_blocks_raw", TARROW_RAW,
       [] { return compressed(make_data(DataKind::kText, 512 << 10), TARROW_RAW, 9, Z_FIXED); },
       Shows::kMatchOnly},
      {"stored_only_gzip", TARROW_GZIP,
       [] { return compressed(text_and_binary(512 << 10), TARROW_GZIP, 0); }},
      {"stored_only_zlib", TARROW_ZLIB,
       [] { return compressed(make_data(DataKind::kRandom, 300 << 10), TARROW_ZLIB, 0); }},
      {"huffman_only_gzip", TARROW_GZIP,
       [] { return compressed(text_and_binary(512 << 10), TARROW_GZIP, 6, Z_HUFFMAN_ONLY); }},
      {"runs_rle_gzip", TARROW_GZIP,
       [] { return compressed(make_data(DataKind::kRuns, 8 << 20), TARROW_GZIP, 6, Z_RLE); }},
      {"zeros_zlib", TARROW_ZLIB, [] { return compressed(Bytes(24 << 20, 0), TARROW_ZLIB, 9); }},
      {"sync_flush_100_gzip", TARROW_GZIP,
       [] { return sync_flushed(text_and_binary(256 << 10), TARROW_GZIP, 100); }},
      {"sync_flush_100_raw", TARROW_RAW,
       [] { return sync_flushed(make_data(DataKind::kText, 256 << 10), TARROW_RAW, 100); }},
      {"far_matches_raw", TARROW_RAW, [] { return far_match_stream(TARROW_RAW); }},
      {"far_matches_gzip", TARROW_GZIP, [] { return far_match_stream(TARROW_GZIP); }},
      {"gzip_in_stored_zlib", TARROW_ZLIB, [] { return gzip_in_stored(TARROW_ZLIB, 0); },
       Shows::kFalseStarts},
      {"gzip_in_stored_raw", TARROW_RAW, [] { return gzip_in_stored(TARROW_RAW, 0); },
       Shows::kFalseStarts},
      {"gzip_in_deflate_gzip", TARROW_GZIP, [] { return gzip_in_stored(TARROW_GZIP, 6); }},
      {"random_level6_raw", TARROW_RAW,
       [] { return compressed(make_data(DataKind::kRandom, 300 << 10), TARROW_RAW, 6); }},
      {"members_gzip", TARROW_GZIP, [] { return gzip_members(text_and_binary(2 << 20), 60); }},
      {"tiny_gzip", TARROW_GZIP,
       [] { return compressed(make_data(DataKind::kText, 100), TARROW_GZIP, 6); },
       Shows::kMatchOnly},
      {"empty_zlib", TARROW_ZLIB, [] { return compressed({}, TARROW_ZLIB, 6); }, Shows::kMatchOnly},
  };
  return cases;
}

class HardStreams : public testing::TestWithParam<std::size_t> {};

TEST_P(HardStreams, SameAsSingleThreaded) {
  const HardCase& c = hard_cases()[GetParam()];
  const Bytes in = c.make();
  ASSERT_EQ(single_decode(c.format, in).status, TARROW_OK) << "the generator's stream is bad";
  expect_same_everywhere(c.format, in);
  if (c.shows == Shows::kMatchOnly) return;
  tarrow::ParallelStats stats;
  parallel_decode(c.format, in, {8, 4096}, nullptr, &stats);
  EXPECT_GE(stats.accepted, 2u) << "no chunk after the first was decoded in parallel";
  if (c.shows == Shows::kFalseStarts) {
    EXPECT_GT(stats.speculative, stats.accepted) << "no false start was turned down";
  }
}

// The false starts are there: the stored data begins with the inner gzip
// file's first block, a dynamic header that passes every check.
TEST(HardStreamsFixture, StoredGzipHoldsARealBlockHeader) {
  constexpr std::size_t kZlibHeader = 2;
  constexpr std::size_t kStoredHeader = 5;  // BFINAL, BTYPE and padding; LEN, NLEN
  constexpr std::size_t kGzipHeader = 10;
  const Bytes in = gzip_in_stored(TARROW_ZLIB, 0);
  EXPECT_TRUE(tarrow::dynamic_header_at(in.data(), in.size(),
                                        8 * (kZlibHeader + kStoredHeader + kGzipHeader)));
}

INSTANTIATE_TEST_SUITE_P(Cases, HardStreams, testing::Range<std::size_t>(0, hard_cases().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(hard_cases()[info.param].name);
                         });

// Damaged and cut copies of a gzip stream of about 40 chunks, and of members
// in a row; each must fail (or not) exactly as the single-threaded decode does.
struct Damage {
  const char* name;
  std::function<Bytes(const Bytes&)> apply;
};

Bytes flip_bit(const Bytes& b, std::size_t at, int bit) {
  Bytes copy = b;
  copy.at(at) ^= static_cast<std::uint8_t>(1u << bit);
  return copy;
}

const Bytes& damage_subject() {
  static const Bytes s = compressed(text_and_binary(640 << 10), TARROW_GZIP, 6);
  return s;
}

const Bytes& members_subject() {
  static const Bytes s = gzip_members(text_and_binary(1 << 20), 40);
  return s;
}

// Each takes the stream and returns the damaged copy; positions are counted
// from the end where the end is what matters.
const std::vector<Damage>& damages() {
  static const std::vector<Damage> cases = {
      {"header_magic_wrong", [](const Bytes& b) { return flip_bit(b, 0, 4); }},
      {"bit_flipped_early", [](const Bytes& b) { return flip_bit(b, 300, 3); }},
      {"bit_flipped_middle", [](const Bytes& b) { return flip_bit(b, b.size() / 2, 5); }},
      {"bit_flipped_last_chunk", [](const Bytes& b) { return flip_bit(b, b.size() - 1500, 0); }},
      {"crc_wrong", [](const Bytes& b) { return flip_bit(b, b.size() - 7, 1); }},
      {"isize_wrong", [](const Bytes& b) { return flip_bit(b, b.size() - 2, 6); }},
      {"cut_at_half", [](const Bytes& b) { return api_test::prefix(b, b.size() / 2); }},
      {"cut_in_trailer", [](const Bytes& b) { return api_test::prefix(b, b.size() - 3); }},
      {"trailing_garbage", [](const Bytes& b) { return api_test::concat(b, {'j', 'u', 'n', 'k'}); }},
      {"trailing_cut_header", [](const Bytes& b) { return api_test::concat(b, {0x1F, 0x8B, 8}); }},
      {"trailing_zeros", [](const Bytes& b) { return api_test::concat(b, Bytes(5000, 0)); }},
  };
  return cases;
}

class DamagedStreams : public testing::TestWithParam<std::size_t> {};

TEST_P(DamagedStreams, OneMemberSameAsSingleThreaded) {
  expect_same_everywhere(TARROW_GZIP, damages()[GetParam()].apply(damage_subject()));
}

TEST_P(DamagedStreams, MembersSameAsSingleThreaded) {
  expect_same_everywhere(TARROW_GZIP, damages()[GetParam()].apply(members_subject()));
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedStreams, testing::Range<std::size_t>(0, damages().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return std::string(damages()[info.param].name);
                         });

// A damaged member among good ones: each of the 40 in turn has a bit flipped
// in its DEFLATE data, then in its CRC.
TEST(DamagedMembers, EachMemberInTurn) {
  std::vector<std::size_t> starts;
  const Bytes whole = gzip_members(text_and_binary(1 << 20), 40, &starts);
  starts.push_back(whole.size());
  for (std::size_t m = 0; m + 1 < starts.size(); ++m) {
    const std::size_t size = starts[m + 1] - starts[m];
    for (const std::size_t offset : {size / 2, size - 6}) {
      const Bytes in = flip_bit(whole, starts[m] + offset, static_cast<int>(m % 8));
      EXPECT_EQ(difference(parallel_decode(TARROW_GZIP, in, {4, 4096}),
                           single_decode(TARROW_GZIP, in)),
                "")
          << "member " << m << ", byte " << offset << " of " << size;
    }
  }
}

// Bit flips spread over a zlib and a raw stream, whose ends the formats check
// less (Adler-32) or not at all.
TEST(DamagedStreams, FlipsAcrossZlibAndRaw) {
  for (const tarrow_format f : {TARROW_ZLIB, TARROW_RAW}) {
    const Bytes good = compressed(text_and_binary(400 << 10), f, 6);
    constexpr int kFlips = 24;
    for (int i = 0; i < kFlips; ++i) {
      const std::size_t at = good.size() * static_cast<std::size_t>(i) / kFlips + 7;
      const Bytes in = flip_bit(good, std::min(at, good.size() - 1), i % 8);
      EXPECT_EQ(difference(parallel_decode(f, in, {4, 4096}), single_decode(f, in)), "")
          << api_test::format_name(f) << ", byte " << at;
    }
  }
}

// A sink that says stop: the decode ends with TARROW_OUTPUT_FULL, the sink
// is not called again, what it was handed is the start of the
// single-threaded output, and out_size counts the calls it accepted.
TEST(Sink, StopEndsTheDecode) {
  const Bytes in = compressed(text_and_binary(3 << 20), TARROW_GZIP, 6);
  const Outcome whole = single_decode(TARROW_GZIP, in);
  for (const std::uint64_t stop_after : {std::uint64_t{1}, std::uint64_t{2000000}}) {
    for (const Setting& s : {Setting{4, 4096}, Setting{1, 4096}}) {
      SinkLog log;
      log.stop_after = stop_after;
      const Outcome o = parallel_decode(TARROW_GZIP, in, s, &log);
      const std::string where = setting_name(s) + ", stop after " + std::to_string(stop_after);
      EXPECT_EQ(o.status, TARROW_OUTPUT_FULL) << where;
      EXPECT_EQ(log.calls_after_stop, 0u) << where;
      EXPECT_GE(o.output.size(), stop_after) << where;
      EXPECT_TRUE(api_test::starts_with(whole.output, o.output)) << where;
      EXPECT_EQ(o.out_size, log.accepted) << where;
      EXPECT_LE(o.in_used, in.size()) << where;
    }
  }
}

// The public call, which chooses its own chunks.
TEST(PublicCall, SameAsSingleThreaded) {
  const Bytes good = gzip_members(text_and_binary(3 << 20), 70);
  for (const Bytes& in : {good, flip_bit(good, good.size() / 3, 2)}) {
    const Outcome want = single_decode(TARROW_GZIP, in);
    for (const unsigned threads : {0u, 1u, 5u}) {
      EXPECT_EQ(difference(public_parallel_decode(TARROW_GZIP, in, threads), want), "")
          << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace parallel_test
