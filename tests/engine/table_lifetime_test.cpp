// The tables of finished dynamic blocks are released: a stream of 100,000
// dynamic blocks decodes in the heap memory of a stream of 10. Heap bytes are
// counted by this binary's own global operator new and delete (counting_new).
#include <gtest/gtest.h>

#include "tests/engine/counting_new.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

// "aaaa" as a literal and a match of 3 at distance 1, with its own dynamic
// header: all three tables (code-length, literal/length, distance) are built.
void small_dynamic_block(BitWriter& w, bool final) {
  DynamicHeader h;
  h.hlit = 1;  // 'a', end of block, length symbol 257
  h.hdist = 0;
  h.hclen = 14;
  h.cl_lengths[18] = 1;
  h.cl_lengths[1] = 2;
  h.cl_lengths[2] = 2;
  h.items = {{18, 'a' - 11}, {1}, {18, 127}, {18, 9}, {2}, {2}, {1}};
  const std::vector<int> lengths = expand_items(h);
  const Code lit(std::vector<int>(lengths.begin(), lengths.begin() + 258));
  const Code dist(std::vector<int>{1});
  block_header(w, final, 2);
  put_dynamic_header(w, h);
  lit.put(w, 'a');
  put_length(w, lit, 3);
  put_distance(w, dist, 1);
  lit.put(w, kEndOfBlock);
}

constexpr std::size_t kBlockOutput = 4;

Bytes stream_of_blocks(std::size_t blocks) {
  BitWriter w;
  zlib_header(w);
  for (std::size_t i = 0; i < blocks; ++i) small_dynamic_block(w, i + 1 == blocks);
  return w.take();
}

// Room reserved in the output beyond the decoded size, so that the decode
// never has to grow the vector (a decoder may size it ahead of its writes).
constexpr std::size_t kOutputReserve = std::size_t{4} << 20;

// The peak of live heap bytes above the level before the decode. The output's
// storage is reserved beforehand so that its growth does not count.
std::size_t decode_peak(const Bytes& stream, std::size_t blocks, bool careful_only) {
  Inflater inflater;
  inflater.zip_careful_only = careful_only;
  Bytes output;
  output.reserve(blocks * kBlockOutput + kOutputReserve);
  const std::size_t capacity = output.capacity();
  const std::size_t before = counting_new::live_bytes();
  counting_new::reset_peak();
  const std::string error = raised_by([&] { inflater.zip_inflate(stream, 0, output); });
  const std::size_t peak = counting_new::peak_bytes() - before;
  EXPECT_EQ(output.capacity(), capacity) << "the output outgrew its reserve: raise kOutputReserve";
  EXPECT_EQ(error, "");
  EXPECT_TRUE(output == Bytes(blocks * kBlockOutput, 'a'));
  return peak;
}

class TableLifetime : public testing::TestWithParam<bool> {};

TEST_P(TableLifetime, HundredThousandDynamicBlocksRunInTheMemoryOfTen) {
  constexpr std::size_t kFew = 10;
  constexpr std::size_t kMany = 100000;
  constexpr std::size_t kSlack = 1024;
  const Bytes few = stream_of_blocks(kFew);
  const Bytes many = stream_of_blocks(kMany);
  const std::size_t few_peak = decode_peak(few, kFew, GetParam());
  const std::size_t many_peak = decode_peak(many, kMany, GetParam());
  EXPECT_GT(few_peak, static_cast<std::size_t>(ZIP_WINDOW_SIZE));  // the window at least
  EXPECT_LE(many_peak, few_peak + kSlack) << "few " << few_peak << ", many " << many_peak;
}

INSTANTIATE_TEST_SUITE_P(Paths, TableLifetime, testing::Bool(),
                         [](const auto& info) { return info.param ? "careful" : "default"; });

}  // namespace
}  // namespace engine_test
