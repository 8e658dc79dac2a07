// The streaming decode against the whole-buffer one: every stream of a sweep
// (raw DEFLATE, zlib and gzip; stored, fixed and dynamic blocks; text,
// binary, random and runs) decoded with its input and output split at 1 byte,
// small primes, random points and 64 KiB gives the same status and bytes, and
// so do damaged streams; gzip headers with every optional field, preset
// dictionaries, members in a row, and a decoder reused without allocating.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sample_data.h"
#include "tests/stream/stream_decode.h"

using stream_test::Bytes;
using stream_test::Decoded;
using stream_test::PieceSize;

namespace {

struct DecoderPtr {
  tarrow_decoder* d = tarrow_decoder_new();
  ~DecoderPtr() { tarrow_decoder_free(d); }
};

struct Split {
  std::string name;
  PieceSize in;
  PieceSize out;
};

PieceSize fixed(std::size_t n) {
  return [n](std::size_t) { return n; };
}

// Sizes drawn anew for every step, from 1 to max, reproducibly.
PieceSize random_sizes(std::uint32_t seed, std::size_t max) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, max](std::size_t) { return 1 + (*rng)() % max; };
}

std::vector<Split> splits(std::size_t stream_size) {
  std::vector<Split> s = {
      {"64k", fixed(65536), fixed(65536)},
      {"primes", fixed(7), fixed(13)},
      {"in1", fixed(1), fixed(65536)},
      {"out1-in997", fixed(997), fixed(1)},
      {"random-small", random_sizes(1, 40), random_sizes(2, 700)},
      {"random-large", random_sizes(3, 9000), random_sizes(4, 70000)},
  };
  // One byte of each per step costs a step per byte: kept to short streams.
  if (stream_size < 40000) s.push_back({"1-1", fixed(1), fixed(1)});
  return s;
}

constexpr std::size_t kRoomSpare = 64;

void expect_same(tarrow_decoder* d, tarrow_format format, const Bytes& stream, std::size_t room,
                 const std::string& what) {
  // A damaged stream may decode to more than the intact one: the room grows
  // until the whole-buffer decode is not short of it.
  Decoded whole = stream_test::whole_decode(d, format, stream, room);
  while (whole.status == TARROW_OUTPUT_FULL) {
    room *= 4;
    whole = stream_test::whole_decode(d, format, stream, room);
  }
  for (const Split& split : splits(stream.size())) {
    const Decoded piecewise = stream_test::stream_decode(d, format, stream, split.in, split.out);
    ASSERT_EQ(piecewise.status, whole.status) << what << " split " << split.name;
    ASSERT_EQ(piecewise.output.size(), whole.output.size()) << what << " split " << split.name;
    ASSERT_TRUE(piecewise.output == whole.output) << what << " split " << split.name;
    if (whole.status == TARROW_OK) {
      ASSERT_EQ(piecewise.in_used, whole.in_used) << what << " split " << split.name;
    }
  }
}

struct Wrapping {
  tarrow_format format;
  int window_bits;
};

const Wrapping kWrappings[] = {{TARROW_RAW, -15}, {TARROW_ZLIB, 15}, {TARROW_GZIP, 31}};

struct Setting {
  int level;
  int strategy;
};

// Stored blocks, fixed codes, dynamic codes (fast and thorough), runs only.
const Setting kSettings[] = {{0, Z_DEFAULT_STRATEGY},
                             {6, Z_FIXED},
                             {1, Z_DEFAULT_STRATEGY},
                             {9, Z_DEFAULT_STRATEGY},
                             {6, Z_RLE}};

// The sizes of the sweep's data. Under an emulator (the cross builds' test
// runs set TARROW_TEST_EMULATED) the 300,000-byte streams, whose one-byte
// output steps take most of the sweep's time, are left to the native runs:
// 70,000 bytes already reach across more than two windows.
std::vector<std::size_t> sweep_sizes() {
  std::vector<std::size_t> sizes = {0, 1, 300, 5000, 70000};
  if (std::getenv("TARROW_TEST_EMULATED") == nullptr) sizes.push_back(300000);
  return sizes;
}

TEST(Stream, SweepEqualsWholeBuffer) {
  DecoderPtr dec;
  const engine_test::DataKind kinds[] = {
      engine_test::DataKind::kText, engine_test::DataKind::kBinary, engine_test::DataKind::kRandom,
      engine_test::DataKind::kRuns};
  const std::vector<std::size_t> sizes = sweep_sizes();
  for (const auto kind : kinds) {
    for (const std::size_t size : sizes) {
      const Bytes data = engine_test::make_data(kind, size, static_cast<std::uint32_t>(size));
      for (const Wrapping& w : kWrappings) {
        for (const Setting& s : kSettings) {
          const Bytes stream =
              engine_test::zlib_compress(data, {s.level, w.window_bits, 8, s.strategy});
          const std::string what = engine_test::kind_name(kind) + " size " + std::to_string(size) +
                                   " bits " + std::to_string(w.window_bits) + " level " +
                                   std::to_string(s.level) + " strategy " +
                                   std::to_string(s.strategy);
          const Decoded whole = stream_test::whole_decode(dec.d, w.format, stream, size + 1);
          ASSERT_EQ(whole.status, TARROW_OK) << what;
          ASSERT_TRUE(whole.output == data) << what;
          expect_same(dec.d, w.format, stream, size + kRoomSpare, what);
        }
      }
    }
  }
}

// Cut short at many points and with single bytes changed, each stream gives
// the whole-buffer decode's status and the bytes before the error.
TEST(Stream, DamagedEqualsWholeBuffer) {
  DecoderPtr dec;
  const Bytes data = engine_test::make_data(engine_test::DataKind::kText, 20000, 7);
  std::mt19937 rng(11);
  for (const Wrapping& w : kWrappings) {
    for (const Setting& s : {kSettings[0], kSettings[1], kSettings[3]}) {
      const Bytes stream =
          engine_test::zlib_compress(data, {s.level, w.window_bits, 8, s.strategy});
      const std::string what =
          "bits " + std::to_string(w.window_bits) + " level " + std::to_string(s.level);
      for (int i = 0; i < 12; ++i) {
        const std::size_t cut = i < 4 ? static_cast<std::size_t>(i) : rng() % stream.size();
        const Bytes truncated(stream.begin(), stream.begin() + static_cast<long>(cut));
        expect_same(dec.d, w.format, truncated, data.size() + kRoomSpare,
                    what + " cut at " + std::to_string(cut));
        Bytes changed = stream;
        const std::size_t at =
            i < 4 ? stream.size() - 1 - static_cast<std::size_t>(i) : rng() % stream.size();
        changed[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        expect_same(dec.d, w.format, changed, data.size() + kRoomSpare,
                    what + " byte changed at " + std::to_string(at));
      }
    }
  }
}

// A gzip header with FEXTRA, FNAME, FCOMMENT and FHCRC, decoded a byte at a
// time; a wrong header CRC is TARROW_BAD_CHECKSUM before any data.
TEST(Stream, GzipHeaderFields) {
  DecoderPtr dec;
  const Bytes data = engine_test::make_data(engine_test::DataKind::kText, 3000, 3);
  const Bytes raw = engine_test::zlib_compress(data, {6, -15, 8, Z_DEFAULT_STRATEGY});
  Bytes header = {0x1F, 0x8B, 8, 0x04 | 0x08 | 0x10 | 0x02, 1, 2, 3, 4, 0, 3};
  const Bytes extra(300, 0x55);
  header.push_back(static_cast<std::uint8_t>(extra.size()));
  header.push_back(static_cast<std::uint8_t>(extra.size() >> 8));
  header.insert(header.end(), extra.begin(), extra.end());
  for (const char* field : {"name.txt", "a comment"}) {
    header.insert(header.end(), field, field + std::string(field).size() + 1);
  }
  const uLong header_crc = crc32(0, header.data(), static_cast<uInt>(header.size()));
  Bytes stream = header;
  stream.push_back(static_cast<std::uint8_t>(header_crc));
  stream.push_back(static_cast<std::uint8_t>(header_crc >> 8));
  stream.insert(stream.end(), raw.begin(), raw.end());
  const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  for (int i = 0; i < 4; ++i) stream.push_back(static_cast<std::uint8_t>(data.size() >> (8 * i)));

  const Decoded ok = stream_test::stream_decode(dec.d, TARROW_GZIP, stream, fixed(1), fixed(1));
  EXPECT_EQ(ok.status, TARROW_OK);
  EXPECT_TRUE(ok.output == data);
  expect_same(dec.d, TARROW_GZIP, stream, data.size() + kRoomSpare, "all fields");

  Bytes bad_crc = stream;
  bad_crc[header.size()] ^= 1;
  const Decoded bad = stream_test::stream_decode(dec.d, TARROW_GZIP, bad_crc, fixed(1), fixed(1));
  EXPECT_EQ(bad.status, TARROW_BAD_CHECKSUM);
  EXPECT_TRUE(bad.output.empty());
  expect_same(dec.d, TARROW_GZIP, bad_crc, data.size() + kRoomSpare, "bad header CRC");
}

Bytes compress_with_dictionary(const Bytes& data, const Bytes& dict, int window_bits) {
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  deflateSetDictionary(&zs, dict.data(), static_cast<uInt>(dict.size()));
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// Matches into a preset dictionary (raw DEFLATE, and zlib with FDICT); a
// zlib stream that names another dictionary needs it; a zlib stream without
// FDICT decodes without the dictionary set.
TEST(Stream, PresetDictionary) {
  DecoderPtr dec;
  const Bytes dict = engine_test::make_data(engine_test::DataKind::kText, 40000, 5);
  Bytes data(dict.begin() + 30000, dict.end());
  const Bytes more = engine_test::make_data(engine_test::DataKind::kText, 20000, 6);
  data.insert(data.end(), more.begin(), more.end());
  const Bytes raw = compress_with_dictionary(data, dict, -15);
  const Bytes zlib = compress_with_dictionary(data, dict, 15);
  const Bytes plain = engine_test::zlib_compress(data);

  ASSERT_EQ(tarrow_set_dictionary(dec.d, dict.data(), dict.size()), TARROW_OK);
  expect_same(dec.d, TARROW_RAW, raw, data.size() + kRoomSpare, "raw with dictionary");
  expect_same(dec.d, TARROW_ZLIB, zlib, data.size() + kRoomSpare, "zlib with FDICT");
  expect_same(dec.d, TARROW_ZLIB, plain, data.size() + kRoomSpare, "zlib without FDICT");
  const Decoded with = stream_test::stream_decode(dec.d, TARROW_ZLIB, zlib, fixed(5), fixed(999));
  EXPECT_EQ(with.status, TARROW_OK);
  EXPECT_TRUE(with.output == data);

  const Bytes other(dict.begin(), dict.begin() + 1000);
  ASSERT_EQ(tarrow_set_dictionary(dec.d, other.data(), other.size()), TARROW_OK);
  const Decoded wrong = stream_test::stream_decode(dec.d, TARROW_ZLIB, zlib, fixed(3), fixed(64));
  EXPECT_EQ(wrong.status, TARROW_NEED_DICTIONARY);
  EXPECT_TRUE(wrong.output.empty());
  expect_same(dec.d, TARROW_RAW, raw, data.size() + kRoomSpare, "raw, another dictionary");
}

// Two gzip members and trailing bytes: the first stream's end is reported
// where the second begins, and the steps after TARROW_OK do nothing.
TEST(Stream, EndOfStreamAndReuse) {
  DecoderPtr dec;
  const Bytes a = engine_test::make_data(engine_test::DataKind::kBinary, 9000, 1);
  const Bytes b = engine_test::make_data(engine_test::DataKind::kRuns, 5000, 2);
  Bytes both = engine_test::zlib_compress(a, {6, 31, 8, Z_DEFAULT_STRATEGY});
  const std::size_t first = both.size();
  const Bytes second = engine_test::zlib_compress(b, {9, 31, 8, Z_DEFAULT_STRATEGY});
  both.insert(both.end(), second.begin(), second.end());
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{100000}}) {
    const Decoded one =
        stream_test::stream_decode(dec.d, TARROW_GZIP, both, fixed(piece), fixed(4096));
    EXPECT_EQ(one.status, TARROW_OK);
    EXPECT_EQ(one.in_used, first) << "piece " << piece;
    EXPECT_TRUE(one.output == a);
    std::size_t used = 1;
    std::size_t got = 1;
    std::uint8_t byte = 0;
    EXPECT_EQ(tarrow_stream_step(dec.d, both.data() + first, 10, &used, &byte, 1, &got), TARROW_OK);
    EXPECT_EQ(used + got, 0u);
  }
  EXPECT_EQ(tarrow_decompress(dec.d, TARROW_RAW, nullptr, 0, nullptr, 0, nullptr, nullptr),
            TARROW_TRUNCATED);
  std::size_t used = 0;
  std::size_t got = 0;
  EXPECT_EQ(tarrow_stream_step(dec.d, both.data(), both.size(), &used, nullptr, 0, &got),
            TARROW_BAD_DATA);
  const Bytes rest(both.begin() + static_cast<long>(first), both.end());
  const Decoded two = stream_test::stream_decode(dec.d, TARROW_GZIP, rest, fixed(2), fixed(3));
  EXPECT_EQ(two.status, TARROW_OK);
  EXPECT_TRUE(two.output == b);
}

TEST(Stream, StatusText) {
  EXPECT_STREQ(tarrow_status_text(TARROW_MORE), "more input or output room needed");
  EXPECT_EQ(static_cast<int>(TARROW_MORE), static_cast<int>(TARROW_NO_MEMORY) + 1);
}

}  // namespace
