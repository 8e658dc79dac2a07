// Allocation failures during a decode. Whichever allocation fails, the decode
// ends with std::bad_alloc, keeps whole batches of the right bytes, leaks
// nothing, and leaves the Inflater fit for its next decode; memory that runs
// out while the output grows keeps the batches decoded before. This binary's
// own global operator new (counting_new) fails on demand, so it is a binary of
// its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "tests/engine/counting_new.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace {

using engine_test::Bytes;

// One decode on inflater with the fail_at-th allocation failing (or the live
// bytes limited); true when it ran out of memory.
bool decode_failing(Inflater& inflater, const Bytes& input, Bytes& output, long fail_at,
                    std::size_t limit = 0) {
  try {
    const counting_new::FailureScope failing(fail_at, limit);
    inflater.zip_inflate(input, 0, output);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::exception* e) {
    ADD_FAILURE() << "raised " << e->what();
    delete e;
  }
  return false;
}

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// A stored, a fixed-code and a dynamic block (zlib switches its settings
// between them), several batches each.
Bytes three_block_stream(const Bytes& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit(&zs, 0), Z_OK);
  Bytes out(text.size() * 3 + 1024);
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  const int settings[][2] = {{0, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {6, Z_DEFAULT_STRATEGY}};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      EXPECT_EQ(deflateParams(&zs, settings[i][0], settings[i][1]), Z_OK);
    }
    zs.next_in = const_cast<Bytef*>(text.data());
    zs.avail_in = static_cast<uInt>(text.size());
    EXPECT_EQ(deflate(&zs, i == 2 ? Z_FINISH : Z_NO_FLUSH), i == 2 ? Z_STREAM_END : Z_OK);
  }
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes sample_text() {
  Bytes text;
  for (int i = 0; text.size() < 5000; ++i) {
    const std::string line = "row " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

class AllocationFailure : public testing::TestWithParam<bool> {};

TEST_P(AllocationFailure, EachAllocationOfADecodeMayFail) {
  const Bytes text = sample_text();
  Bytes expected = text;
  for (int i = 0; i < 2; ++i) expected.insert(expected.end(), text.begin(), text.end());
  const Bytes stream = three_block_stream(text);
  ASSERT_EQ(engine_test::zlib_decompress(stream), expected);

  bool completed = false;
  for (long k = 1; !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const long before = counting_new::live_blocks();
    {
      Inflater inflater;
      inflater.zip_careful_only = GetParam();
      Bytes output;
      if (decode_failing(inflater, stream, output, k)) {
        EXPECT_EQ(output.size() % ZIP_CHUNK_SIZE, 0u);
        EXPECT_TRUE(is_prefix(output, expected));
        // Whatever was half built, the next decode on this Inflater is whole.
        Bytes again;
        EXPECT_FALSE(decode_failing(inflater, stream, again, 0));
        EXPECT_EQ(again, expected);
      } else {
        EXPECT_EQ(output, expected);
        completed = true;
      }
    }
    EXPECT_EQ(counting_new::live_blocks(), before) << "blocks leaked";
    if (HasFailure()) break;
  }
}

// zip_try_inflate under the same failures: each is reported with
// std::bad_alloc's message, the output is what zip_inflate leaves, and
// nothing leaks.
TEST_P(AllocationFailure, TryInflateReportsEachFailure) {
  const Bytes stream = three_block_stream(sample_text());
  const std::string out_of_memory = std::bad_alloc().what();
  bool completed = false;
  for (long k = 1; !completed; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const long before = counting_new::live_blocks();
    {
      Inflater thrower;
      thrower.zip_careful_only = GetParam();
      Bytes want;
      const bool failed = decode_failing(thrower, stream, want, k);

      Inflater inflater;
      inflater.zip_careful_only = GetParam();
      Bytes output;
      ZipOutcome outcome;
      {
        const counting_new::FailureScope failing(k, 0);
        outcome = inflater.zip_try_inflate(stream, 0, output);
      }
      EXPECT_EQ(static_cast<int>(outcome.status),
                static_cast<int>(failed ? ZipStatus::raised : ZipStatus::finished));
      EXPECT_EQ(outcome.message, failed ? out_of_memory : "");
      EXPECT_TRUE(output == want);
      completed = !failed;
    }
    EXPECT_EQ(counting_new::live_blocks(), before) << "blocks leaked";
    if (HasFailure()) break;
  }
}

// The error object that the engine raises is deleted once its message is
// copied.
TEST(TryInflate, DeletesTheRaisedError) {
  const Bytes stream = three_block_stream(sample_text());
  const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  Inflater inflater;
  Bytes output;
  ZipOutcome outcome = inflater.zip_try_inflate(cut, 0, output);  // allocates the window
  const long before = counting_new::live_blocks();
  outcome = inflater.zip_try_inflate(cut, 0, output);
  EXPECT_EQ(outcome.message, "EOF");
  EXPECT_EQ(counting_new::live_blocks(), before);
}

// A dynamic block whose code makes length 258 and distance 1 one-bit words of
// 0: after one literal "a", every two zero bits add 258 more "a"s.
Bytes expanding_stream(std::size_t zeros) {
  Bytes s = {0x78, 0x01, 0xED, 0xC0, 0x01, 0x09, 0x00, 0x00, 0x00,
             0x80, 0xA0, 0xAD, 0xFD, 0x3F, 0xD1, 0x11, 0x0D};
  s.resize(s.size() + zeros);
  return s;
}

TEST_P(AllocationFailure, ExhaustedMemoryKeepsTheBatchesDecodedBefore) {
  constexpr std::size_t kLimit = std::size_t{8} << 20;
  const Bytes stream = expanding_stream(32768);  // about 33 MB decoded
  const long before = counting_new::live_blocks();
  {
    Inflater inflater;
    inflater.zip_careful_only = GetParam();
    Bytes output;
    ASSERT_TRUE(decode_failing(inflater, stream, output, 0, counting_new::live_bytes() + kLimit));
    EXPECT_EQ(output.size() % ZIP_CHUNK_SIZE, 0u);
    // The output vector had grown past an eighth of the limit before it
    // failed to grow again; what had been decoded is kept.
    EXPECT_GE(output.size(), kLimit / 8);
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](auto b) { return b == 'a'; }));
  }
  EXPECT_EQ(counting_new::live_blocks(), before) << "blocks leaked";
}

INSTANTIATE_TEST_SUITE_P(BothPaths, AllocationFailure, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "careful" : "fast"; });

}  // namespace
