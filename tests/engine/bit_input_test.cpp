// The bit input (zip_need_bits and friends), the exact end of input, and the
// contents of a newly allocated window.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

using namespace tarrow;

namespace engine_test {
namespace {

TEST(BitInput, NeedBitsReadsNoByteWhenEnoughAreHeld) {
  const Bytes input = {0xA5};
  Inflater inflater;
  prepare(inflater, input, 1);  // the input is exhausted
  inflater.zip_bit_buf = 0x2D;
  inflater.zip_bit_count = 6;
  EXPECT_EQ(raised_by([&] { inflater.zip_need_bits(6); }), "");
  EXPECT_EQ(raised_by([&] { inflater.zip_need_bits(0); }), "");
  EXPECT_EQ(inflater.zip_input_pos, 1u);
  EXPECT_EQ(inflater.zip_peek_bits(6), 0x2Du);
  EXPECT_EQ(raised_by([&] { inflater.zip_need_bits(7); }), "EOF");
}

TEST(BitInput, ReadsWholeBytesOnlyAsNeededFirstBitLowest) {
  const Bytes input = {0x34, 0x12, 0xFF};
  Inflater inflater;
  prepare(inflater, input);
  inflater.zip_need_bits(3);
  EXPECT_EQ(inflater.zip_input_pos, 1u);
  EXPECT_EQ(inflater.zip_peek_bits(3), 0x4u);
  inflater.zip_drop_bits(3);
  inflater.zip_need_bits(13);
  EXPECT_EQ(inflater.zip_input_pos, 2u);
  EXPECT_EQ(inflater.zip_peek_bits(13), 0x1234u >> 3);
  inflater.zip_drop_bits(13);
  EXPECT_EQ(inflater.zip_bit_count, 0);
}

TEST(BitInput, SixteenBitsAtTheExactEndThenOneMoreIsEof) {
  const Bytes input = {0xFF, 0xFF};
  Inflater inflater;
  prepare(inflater, input);
  EXPECT_EQ(raised_by([&] { inflater.zip_need_bits(16); }), "");
  inflater.zip_drop_bits(16);
  EXPECT_EQ(raised_by([&] { inflater.zip_need_bits(1); }), "EOF");
}

// A final fixed block that needs 3 + n bits of codes plus the 7-bit end code.
Bytes fixed_stream(const std::vector<int>& symbols,
                   const std::vector<std::pair<int, int>>& matches) {
  BitWriter w;
  zlib_header(w);
  block_header(w, true, 1);
  for (int s : symbols) fixed_symbol(w, s);
  for (auto [length, distance] : matches) fixed_match(w, length, distance);
  fixed_symbol(w, kEndOfBlock);
  return w.take();
}

TEST(BitInput, StreamEndingOnItsLastBitDecodes) {
  // 3 + 6 * 9 + 7 = 64 bits: the end code's last bit is the input's last bit,
  // and its lookup asks for no bit beyond it.
  const Bytes stream = fixed_stream({0x90, 0x91, 0x92, 0x93, 0x94, 0x95}, {});
  ASSERT_EQ(stream.size(), 2u + 8u);
  const Decoded d = decode(stream);
  EXPECT_EQ(d.error, "");
  EXPECT_EQ(d.output, (Bytes{0x90, 0x91, 0x92, 0x93, 0x94, 0x95}));
}

TEST(BitInput, StreamOneBitShortIsEof) {
  // 3 + 3 * 9 + 2 * 8 + 12 + 7 = 65 bits in 8 bytes: the end code lacks its last bit.
  Bytes stream = fixed_stream({0x90, 0x91, 0x92, 'a', 'b'}, {{3, 1}});
  ASSERT_EQ(stream.size(), 2u + 9u);
  stream.pop_back();
  EXPECT_EQ(decode(stream).error, "EOF");
}

// Leaves freed memory that a new window is likely to be allocated in, full of
// bytes other than 0, so that a window position left unfilled would show.
void dirty_heap() {
  auto* junk = new std::uint8_t[ZIP_WINDOW_SIZE];
  std::memset(junk, 0xA5, ZIP_WINDOW_SIZE);
  asm volatile("" : : "r"(junk) : "memory");
  delete[] junk;
}

// A second decode on one Inflater reads the window as a new Inflater's:
// zeros, never the bytes of the decode before it. The second stream is one
// literal, then 127 matches of 258 bytes at distance 32,768, which reach back
// before its first byte all the time (so each copies zeros and the literal).
TEST(Window, SecondDecodeReadsZerosNotTheFirstDecodesBytes) {
  const Bytes first = make_data(DataKind::kText, 100000);
  const std::vector<std::pair<int, int>> far(127, {258, 32768});
  const Bytes second = padded(fixed_stream({'a'}, far));
  for (bool careful_only : {false, true}) {
    SCOPED_TRACE(careful_only ? "careful" : "default");
    dirty_heap();
    const Decoded fresh = decode(second, careful_only);
    ASSERT_EQ(fresh.error, "");
    Bytes zeros(fresh.output.size(), 0);
    zeros[0] = 'a';
    for (std::size_t i = 32768; i < zeros.size(); i += 32768) zeros[i] = 'a';
    EXPECT_EQ(fresh.output, zeros);

    Inflater inflater;
    inflater.zip_careful_only = careful_only;
    ASSERT_EQ(decode_with(inflater, zlib_compress(first)).output, first);
    const Decoded reused = decode_with(inflater, second);
    EXPECT_EQ(reused.error, "");
    EXPECT_EQ(reused.output, fresh.output);
  }
}

TEST(Window, NewWindowIsZeroFilled) {
  // The first match reaches 300 positions back after one byte was produced.
  Bytes expected(11, 0);
  expected[0] = 'a';
  const Bytes stream = fixed_stream({'a'}, {{10, 300}});
  for (bool careful_only : {false, true}) {
    for (const Bytes& input : {stream, padded(stream)}) {
      dirty_heap();
      const Decoded d = decode(input, careful_only);
      EXPECT_EQ(d.error, "");
      EXPECT_EQ(d.output, expected)
          << (careful_only ? "careful" : "default") << ", " << input.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace engine_test
