// The streaming decode's heap memory: the same for a stream of 2 MB and one
// of 64 MB, within the window, tables and carry that the header states, and
// a decoder that has decoded starts a stream again without allocating. Heap
// bytes are counted by this binary's own operator new (counting_new).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "tests/engine/counting_new.h"
#include "tests/engine/sample_data.h"
#include "tests/stream/stream_decode.h"

using stream_test::Bytes;

namespace {

// What tarrow.h states a streaming decoder holds at most: 100 KiB.
constexpr std::size_t kStatedBytes = 100 * 1024;
constexpr std::size_t kPiece = 65536;

// zlib's deflate of `copies` repetitions of a text with a changing byte in
// each, so that the stream has many dynamic blocks and matches of every
// distance; compressed piece by piece to keep the test's own memory small.
Bytes long_stream(std::size_t copies, int window_bits) {
  const Bytes text = engine_test::make_data(engine_test::DataKind::kText, 1 << 20, 9);
  z_stream zs{};
  deflateInit2(&zs, 1, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  Bytes out;
  Bytes chunk(1 << 16);
  Bytes data = text;
  for (std::size_t i = 0; i < copies; ++i) {
    data[i % data.size()] ^= 0x20;
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    const int flush = i + 1 == copies ? Z_FINISH : Z_NO_FLUSH;
    do {
      zs.next_out = chunk.data();
      zs.avail_out = static_cast<uInt>(chunk.size());
      deflate(&zs, flush);
      out.insert(out.end(), chunk.data(), zs.next_out);
    } while (zs.avail_out == 0);
  }
  deflateEnd(&zs);
  return out;
}

// The peak of heap bytes above the level before a streaming decode in 64 KiB
// pieces on d, whose output is counted, not kept.
std::size_t stream_peak(tarrow_decoder* d, tarrow_format format, const Bytes& in,
                        std::size_t& decoded) {
  Bytes out(kPiece);
  const std::size_t before = counting_new::live_bytes();
  counting_new::reset_peak();
  EXPECT_EQ(tarrow_stream_begin(d, format), TARROW_OK);
  std::size_t pos = 0;
  decoded = 0;
  tarrow_status s = TARROW_MORE;
  while (s == TARROW_MORE) {
    std::size_t used = 0;
    std::size_t got = 0;
    s = tarrow_stream_step(d, in.data() + pos, std::min(kPiece, in.size() - pos), &used, out.data(),
                           out.size(), &got);
    pos += used;
    decoded += got;
    if (s == TARROW_MORE && pos == in.size() && got < out.size()) break;
  }
  EXPECT_EQ(s, TARROW_OK);
  return counting_new::peak_bytes() - before;
}

TEST(StreamMemory, SameForShortAndLongStreams) {
  const Bytes short_data = engine_test::make_data(engine_test::DataKind::kText, 1000, 1);
  for (const auto& [format, bits] : {std::pair{TARROW_ZLIB, 15}, std::pair{TARROW_GZIP, 31}}) {
    const Bytes short_stream = engine_test::zlib_compress(short_data, {6, bits, 8, 0});
    const Bytes long_one = long_stream(64, bits);
    std::size_t decoded = 0;

    tarrow_decoder* a = tarrow_decoder_new();
    const std::size_t short_peak = stream_peak(a, format, short_stream, decoded);
    EXPECT_EQ(decoded, short_data.size());
    tarrow_decoder_free(a);

    tarrow_decoder* m = tarrow_decoder_new();
    const std::size_t medium_peak = stream_peak(m, format, long_stream(2, bits), decoded);
    EXPECT_EQ(decoded, std::size_t{2} << 20);
    tarrow_decoder_free(m);

    tarrow_decoder* b = tarrow_decoder_new();
    const std::size_t long_peak = stream_peak(b, format, long_one, decoded);
    EXPECT_EQ(decoded, std::size_t{64} << 20);
    // The window, the fast tables and the carry do not grow with the stream;
    // a dynamic block's careful tables differ in size with its code, and the
    // previous block's are freed only once the new ones are in place.
    EXPECT_LE(short_peak, kStatedBytes);
    EXPECT_LE(long_peak, kStatedBytes);
    EXPECT_LE(long_peak, medium_peak + 4 * 1024) << "short " << short_peak;
    std::printf("peak heap bytes: 1 KB %zu, 2 MiB %zu, 64 MiB %zu\n", short_peak, medium_peak,
                long_peak);

    // Started again, the decoder allocates nothing but a dynamic block's
    // tables, which replace the previous block's.
    const std::size_t held = counting_new::live_bytes();
    EXPECT_EQ(tarrow_stream_begin(b, format), TARROW_OK);
    EXPECT_EQ(counting_new::live_bytes(), held);
    EXPECT_LE(stream_peak(b, format, short_stream, decoded), 16 * 1024u);
    tarrow_decoder_free(b);
  }
}

}  // namespace
