// Stored blocks and the batch loop of the stream driver: whole streams through
// zip_inflate, and zip_inflate_chunk driven call by call.
#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

const Bytes kAbc = {'a', 'b', 'c'};

// A zlib stream of stored blocks, the last one final.
Bytes stored_stream(const std::vector<Bytes>& blocks) {
  BitWriter w;
  zlib_header(w);
  // The final flag is set on the last block alone. An empty list gives a stream with a header and
  // no block, and no Adler-32 is appended in either case.
  for (std::size_t i = 0; i < blocks.size(); ++i)
    stored_block(w, i + 1 == blocks.size(), blocks[i]);
  return w.take();
}

struct StoredCase {
  const char* name;
  Bytes input;
  // The exact text of the raised error, or empty when the decode ends without one. A quiet stop
  // also leaves it empty, so ThenType3 is told apart from a full decode only by its missing
  // output.
  const char* error;
  Bytes output;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const StoredCase& c, std::ostream* os) {
  *os << c.name;
}

const StoredCase kStoredCases[] = {
    {"Abc", {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, "", kAbc},
    {"WrongNlen",
     {0x78, 0x01, 0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'},
     "zip_inflate_stored: n != (~zip_bit_buf) & 0xffff",
     {}},
    {"LenZero", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF}, "", {}},
    // "abc" is still in the batch in progress when block type 3 stops the decode.
    {"ThenType3", {0x78, 0x01, 0x00, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x07}, "", {}},
    {"TwoBlocks", stored_stream({kAbc, {'d', 'e'}}), "", {'a', 'b', 'c', 'd', 'e'}},
    // Bytes after the final block are never read.
    {"TrailerIgnored", {0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0xFF}, "", kAbc},
};

class StoredTest : public testing::TestWithParam<StoredCase> {};

// Each case runs four times, with and without the careful path and with and without padding, and
// all four must agree. Input that ends right after the last block must therefore decode the same
// as input with bytes to spare.
TEST_P(StoredTest, Decodes) {
  const StoredCase& c = GetParam();
  for (bool careful_only : {false, true}) {
    for (const Bytes& input : {c.input, padded(c.input)}) {
      const Decoded d = decode(input, careful_only);
      SCOPED_TRACE(testing::Message()
                   << "careful_only " << careful_only << ", input of " << input.size());
      EXPECT_EQ(d.error, c.error);
      EXPECT_EQ(d.output, c.output);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredTest, testing::ValuesIn(kStoredCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Calls zip_inflate_chunk on a prepared decoder until it stops, recording
// each result and the bytes placed.
std::vector<std::int32_t> run_chunks(Inflater& inflater, Bytes& out) {
  std::vector<std::int32_t> results;
  std::array<std::uint8_t, ZIP_CHUNK_SIZE> batch{};
  for (;;) {
    const std::int32_t k = inflater.zip_inflate_chunk(batch.data(), ZIP_CHUNK_SIZE);
    results.push_back(k);
    // The zero or negative result that ends the loop is recorded too, so callers can check how the
    // decode stopped as well as the batch sizes.
    if (k <= 0) return results;
    // Only the first k bytes belong to this call; the rest of the array still holds older batches.
    out.insert(out.end(), batch.begin(), batch.begin() + k);
  }
}

// A batch is filled up to ZIP_CHUNK_SIZE, so 3000 bytes come as 1024 + 1024 + 952, and one more
// call returns 0 for the end.
TEST(StoredBatches, BlockOf3000ArrivesIn1024_1024_952) {
  const Bytes data = make_data(DataKind::kRandom, 3000);
  const Bytes stream = stored_stream({data});
  Inflater inflater;
  // Decoding starts at index 2, past the zlib header, because zip_inflate_chunk is called here
  // directly and begins with a block header.
  prepare(inflater, stream, 2);
  Bytes out;
  EXPECT_EQ(run_chunks(inflater, out), (std::vector<std::int32_t>{1024, 1024, 952, 0}));
  EXPECT_EQ(out, data);
}

// The first block fills 1000 of the 1024 bytes, so the second must start in the same batch and
// carry its remaining length over to the next call.
TEST(StoredBatches, BlockStartingLateInABatchContinuesInTheNext) {
  const Bytes first = make_data(DataKind::kRandom, 1000, 1);
  const Bytes second = make_data(DataKind::kRandom, 100, 2);
  const Bytes stream = stored_stream({first, second});
  Inflater inflater;
  prepare(inflater, stream, 2);
  std::array<std::uint8_t, ZIP_CHUNK_SIZE> batch{};
  ASSERT_EQ(inflater.zip_inflate_chunk(batch.data(), ZIP_CHUNK_SIZE), 1024);
  // The second block has placed 24 of its bytes; 76 are owed.
  EXPECT_EQ(inflater.zip_block_type, 0);
  EXPECT_EQ(inflater.zip_copy_length, 76);
  ASSERT_EQ(inflater.zip_inflate_chunk(batch.data(), ZIP_CHUNK_SIZE), 76);
  // The new call writes from the start of the batch again, so the owed bytes begin at index 0 and
  // not at 24.
  EXPECT_TRUE(std::equal(second.begin() + 24, second.end(), batch.begin()));
  EXPECT_EQ(inflater.zip_inflate_chunk(batch.data(), ZIP_CHUNK_SIZE), 0);
}

TEST(StoredBatches, CutStreamKeepsOnlyWholeBatches) {
  const Bytes data = make_data(DataKind::kRandom, 3000);
  const Bytes stream = stored_stream({data});
  constexpr std::size_t kDataStart = 7;  // header 2, block header 1, LEN 2, NLEN 2
  // The cuts fall inside the headers, just before and exactly on batch boundaries, and one byte
  // short of the full data.
  for (std::size_t cut :
       {2u, 3u, 5u, 7u, 7u + 1023u, 7u + 1024u, 7u + 2047u, 7u + 2048u, 7u + 2999u}) {
    for (bool careful_only : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << ", careful_only " << careful_only);
      const Decoded d = decode(Bytes(stream.begin(), stream.begin() + cut), careful_only);
      EXPECT_EQ(d.error, "EOF");
      // Rounds the data bytes present down to whole batches: a cut at 7 + 2047 leaves 1024. The
      // min keeps the unsigned subtraction from wrapping when the cut lies inside the headers.
      const std::size_t whole = (cut - std::min(cut, kDataStart)) / 1024 * 1024;
      EXPECT_EQ(d.output, Bytes(data.begin(), data.begin() + whole));
    }
  }
}

TEST(StoredStart, HeaderIsReadAtTheStartIndex) {
  Bytes input = {0x79, 0x9C, 0x00, 0x00, 0x00};  // a refused header at index 0
  const Bytes abc = stored_stream({kAbc});
  input.insert(input.end(), abc.begin(), abc.end());
  Inflater inflater;
  const Decoded d = decode_with(inflater, input, 5);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.output, kAbc);
  EXPECT_EQ(inflater.zip_input_size, input.size());
  // The stream carries no trailer, so the end of its final block is also the end of the input.
  EXPECT_EQ(inflater.zip_input_pos, input.size());
  // A start at the last index leaves one byte, too few for the two-byte header.
  EXPECT_EQ(decode_with(inflater, input, static_cast<std::uint32_t>(input.size()) - 1).error,
            "EOF");
}

TEST(StoredReuse, SecondDecodeKeepsTheWindowAndEmptiesTheOutput) {
  Inflater inflater;
  const Decoded first = decode_with(inflater, stored_stream({Bytes(5000, 'x')}));
  ASSERT_EQ(first.output, Bytes(5000, 'x'));
  // The address is only compared later: an equal pointer shows that the second decode allocated no
  // new window.
  const void* window = inflater.zip_window.get();
  // The ten stale bytes must be gone afterwards, since the output has to equal kAbc exactly.
  const Decoded second = decode_with(inflater, stored_stream({kAbc}), 0, Bytes(10, 0xEE));
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.output, kAbc);
  EXPECT_EQ(inflater.zip_window.get(), window);
}

TEST(StoredZlib, LevelZeroStreamsOfRandomData) {
  // The sizes sit on both sides of the 1024-byte batch and of 65535, the most a stored block's
  // 16-bit length can express, so the larger ones need several blocks.
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 65535u, 65536u, 65537u, 200000u}) {
    SCOPED_TRACE(size);
    const Bytes data = make_data(DataKind::kRandom, size, static_cast<std::uint32_t>(size));
    for (bool careful_only : {false, true}) {
      const Decoded d = decode(zlib_compress(data, {.level = 0}), careful_only);
      EXPECT_EQ(d.error, "");
      // Comparing inside EXPECT_TRUE keeps a failure from printing up to 200000 bytes.
      EXPECT_TRUE(d.output == data) << "careful_only " << careful_only;
    }
  }
}

}  // namespace
}  // namespace engine_test
