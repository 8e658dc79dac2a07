// The parallel decode's parts and pipeline: the block finder on real zlib
// output and on random bytes, the marker decode resolved against a plain
// decode, and the pipeline with small chunks against the single-threaded
// library calls, for good, damaged and cut streams.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "inflate/fast/fast_decoder.h"
#include "inflate/parallel/block_finder.h"
#include "inflate/parallel/chunk_decoder.h"
#include "inflate/parallel/markers.h"
#include "inflate/parallel/parallel.h"
#include "tests/api/api_support.h"

namespace {

using api_test::Bytes;
using engine_test::DataKind;
using engine_test::make_data;

// Every block boundary of a raw DEFLATE stream, in bits, found by decoding
// it block by block, and its decoded bytes.
struct Blocks {
  std::vector<std::uint64_t> starts;
  Bytes output;
};

Blocks block_starts(const Bytes& raw) {
  Blocks b;
  tarrow::ChunkState state;
  state.restart(0);
  std::vector<std::uint8_t> out(tarrow::kWindowSize + 64 * 1024 * 1024);
  std::size_t pos = tarrow::kWindowSize;
  for (;;) {
    b.starts.push_back(state.bit);
    const tarrow::DecodeStop stop =
        tarrow::decode_blocks<std::uint8_t>(raw.data(), raw.size(), state, out.data(), pos,
                                            out.size(), tarrow::kWindowSize, state.bit + 1);
    if (stop == tarrow::DecodeStop::kFinalEnd) break;
    EXPECT_EQ(stop, tarrow::DecodeStop::kBoundary);
    if (stop != tarrow::DecodeStop::kBoundary) break;
  }
  b.output.assign(out.begin() + tarrow::kWindowSize,
                  out.begin() + static_cast<std::ptrdiff_t>(pos));
  return b;
}

Bytes raw_deflate(const Bytes& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  return api_test::compress(data, TARROW_RAW, {level, strategy, nullptr});
}

TEST(BlockFinder, AcceptsEveryDynamicHeaderOfZlibOutput) {
  const Bytes data = make_data(DataKind::kText, 4 << 20, 3);
  const Bytes raw = raw_deflate(data);
  const Blocks b = block_starts(raw);
  ASSERT_EQ(b.output, data);
  ASSERT_GT(b.starts.size(), 10u);
  for (std::uint64_t s : b.starts) {
    EXPECT_TRUE(tarrow::dynamic_header_at(raw.data(), raw.size(), s)) << "block at bit " << s;
  }
  // From just past each block's start, the finder's first candidate is the
  // next block or a false one before it, never one past it.
  std::size_t exact = 0;
  for (std::size_t k = 0; k + 1 < b.starts.size(); ++k) {
    const std::uint64_t found =
        tarrow::find_block_start(raw.data(), raw.size(), b.starts[k] + 1, b.starts[k + 1] + 1);
    EXPECT_LE(found, b.starts[k + 1]);
    exact += found == b.starts[k + 1];
  }
  EXPECT_GE(exact * 4, (b.starts.size() - 1) * 3) << "most searches land on the true start";
}

TEST(BlockFinder, FindsStoredBlocksAndTheirEquivalentStarts) {
  const Bytes data = make_data(DataKind::kRandom, 300000, 5);
  const Bytes raw = raw_deflate(data, 0);
  const Blocks b = block_starts(raw);
  ASSERT_EQ(b.output, data);
  ASSERT_GT(b.starts.size(), 3u);
  for (std::uint64_t s : b.starts) {
    EXPECT_TRUE(tarrow::stored_header_at(raw.data(), raw.size(), s)) << s;
    EXPECT_EQ(tarrow::find_block_start(raw.data(), raw.size(), s, s + 1), s);
  }
  // Bits 3..7 of a stored block's header byte are padding: a start anywhere in
  // them reads the same block, a start one byte later does not.
  const std::uint64_t s = b.starts[1];
  EXPECT_TRUE(tarrow::same_stored_start(raw.data(), raw.size(), s, s));
  EXPECT_FALSE(tarrow::same_stored_start(raw.data(), raw.size(), s, s + 8));
}

TEST(BlockFinder, RarelyTakesRandomBytes) {
  std::mt19937 rng(11);
  Bytes random(1 << 20);
  for (auto& v : random) v = static_cast<std::uint8_t>(rng());
  std::size_t dynamic = 0;
  std::size_t stored = 0;
  const std::uint64_t end = std::uint64_t{random.size()} * 8;
  for (std::uint64_t bit = 0;;) {
    bit = tarrow::find_block_start(random.data(), random.size(), bit, end);
    if (bit == tarrow::kNoBlock) break;
    (tarrow::dynamic_header_at(random.data(), random.size(), bit) ? dynamic : stored) += 1;
    ++bit;
  }
  // A stored header passes by chance about once in 2^16 bytes, with the padding
  // check less; a dynamic one almost never.
  EXPECT_LE(stored, 64u);
  EXPECT_LE(dynamic, 2u);
}

// The filtered scan finds what trying each offset through every check
// finds: every candidate of real streams, stored ones and random bytes, also
// from each of the 16 bits before a candidate (every alignment of a load to
// the header) and within ranges that end inside a load.
TEST(BlockFinder, FilteredScanMatchesEachOffset) {
  std::mt19937 rng(23);
  Bytes random(1 << 18);
  for (auto& v : random) v = static_cast<std::uint8_t>(rng());
  const std::vector<Bytes> inputs = {
      raw_deflate(make_data(DataKind::kText, 1 << 20, 2)),
      raw_deflate(make_data(DataKind::kRandom, 200000, 4), 0),
      raw_deflate(make_data(DataKind::kBinary, 1 << 20, 6), 1, Z_HUFFMAN_ONLY), random};
  for (const Bytes& in : inputs) {
    const std::uint64_t end = std::uint64_t{in.size()} * 8;
    auto both = [&](std::uint64_t from, std::uint64_t to) {
      const std::uint64_t a = tarrow::find_block_start(in.data(), in.size(), from, to);
      EXPECT_EQ(a, tarrow::find_block_start_each(in.data(), in.size(), from, to))
          << from << ".." << to;
      return a;
    };
    std::vector<std::uint64_t> found;
    for (std::uint64_t bit = 0; bit < end && found.size() < 400;) {
      const std::uint64_t a = both(bit, end);
      if (a == tarrow::kNoBlock) break;
      found.push_back(a);
      bit = a + 1;
    }
    EXPECT_GT(found.size(), 1u);
    for (std::uint64_t a : found) {
      for (std::uint64_t d = 1; d <= 16 && d <= a; ++d) both(a - d, a - d + 1 + rng() % 40);
    }
  }
}

// Decoding from a block in the middle with the window unknown, then naming
// the window, gives the bytes of a decode from the start.
TEST(MarkerDecode, ResolvesToThePlainDecode) {
  const Bytes data = make_data(DataKind::kText, 2 << 20, 7);
  const Bytes raw = raw_deflate(data, 9);
  const Blocks b = block_starts(raw);
  ASSERT_GT(b.starts.size(), 8u);
  const std::uint64_t start = b.starts[b.starts.size() / 2];

  // Where that block's output begins in the plain decode.
  tarrow::ChunkState state;
  state.restart(0);
  std::vector<std::uint8_t> plain(tarrow::kWindowSize + data.size() + 1024);
  std::size_t plain_pos = tarrow::kWindowSize;
  ASSERT_EQ(
      tarrow::decode_blocks<std::uint8_t>(raw.data(), raw.size(), state, plain.data(), plain_pos,
                                          plain.size(), tarrow::kWindowSize, start),
      tarrow::DecodeStop::kBoundary);
  ASSERT_EQ(state.bit, start);
  const std::size_t before = plain_pos - tarrow::kWindowSize;

  std::vector<std::uint16_t> marked(tarrow::kWindowSize + data.size() + 1024);
  for (std::size_t i = 0; i < tarrow::kWindowSize; ++i) {
    marked[i] = static_cast<std::uint16_t>(tarrow::kMarkerBase + i);
  }
  std::size_t pos = tarrow::kWindowSize;
  state.restart(start);
  ASSERT_EQ(tarrow::decode_blocks<std::uint16_t>(raw.data(), raw.size(), state, marked.data(), pos,
                                                 marked.size(), 0, ~std::uint64_t{0}),
            tarrow::DecodeStop::kFinalEnd);
  const std::size_t count = pos - tarrow::kWindowSize;
  ASSERT_EQ(before + count, data.size());
  std::size_t markers = 0;
  for (std::size_t i = 0; i < count; ++i) markers += marked[tarrow::kWindowSize + i] >= 256;
  EXPECT_GT(markers, 100u) << "the stretch must reach into the unknown window";

  tarrow::Window window;
  window.size = tarrow::kWindowSize;
  std::copy(data.begin() + static_cast<std::ptrdiff_t>(before - tarrow::kWindowSize),
            data.begin() + static_cast<std::ptrdiff_t>(before), window.bytes);
  Bytes resolved(count);
  ASSERT_TRUE(
      tarrow::resolve_into(marked.data() + tarrow::kWindowSize, count, window, resolved.data()));
  EXPECT_EQ(resolved, Bytes(data.begin() + static_cast<std::ptrdiff_t>(before), data.end()));
  // In place, the same bytes; with a window shorter than the markers reach,
  // a refusal.
  ASSERT_TRUE(tarrow::resolve_in_place(marked.data() + tarrow::kWindowSize, count, window));
  const auto* in_place = reinterpret_cast<const std::uint8_t*>(marked.data() + tarrow::kWindowSize);
  EXPECT_TRUE(std::equal(resolved.begin(), resolved.end(), in_place));
  window.size = 16;
  // The in-place pass overwrote the symbols: decode them again.
  state.restart(start);
  pos = tarrow::kWindowSize;
  tarrow::decode_blocks<std::uint16_t>(raw.data(), raw.size(), state, marked.data(), pos,
                                       marked.size(), 0, ~std::uint64_t{0});
  EXPECT_FALSE(
      tarrow::resolve_into(marked.data() + tarrow::kWindowSize, count, window, resolved.data()));
}

// What the chunk decoder makes of a stream: from its start in bytes, and
// from a block in its middle in markers, with the stops and the bit reached.
struct ChunkDecodes {
  Bytes plain;
  std::vector<std::uint16_t> marked;
  tarrow::DecodeStop plain_stop;
  tarrow::DecodeStop marked_stop;
  std::uint64_t plain_bit;
  std::uint64_t marked_bit;
  bool operator==(const ChunkDecodes&) const = default;
};

ChunkDecodes decode_both_ways(const Bytes& raw, std::uint64_t middle, std::size_t room) {
  ChunkDecodes d;
  tarrow::ChunkState state;
  state.restart(0);
  d.plain.assign(tarrow::kWindowSize + room, 0);
  std::size_t pos = tarrow::kWindowSize;
  d.plain_stop =
      tarrow::decode_blocks<std::uint8_t>(raw.data(), raw.size(), state, d.plain.data(), pos,
                                          d.plain.size(), tarrow::kWindowSize, ~std::uint64_t{0});
  d.plain.resize(pos);
  d.plain_bit = state.bit;
  state.restart(middle);
  d.marked.assign(tarrow::kWindowSize + room, 0);
  for (std::size_t i = 0; i < tarrow::kWindowSize; ++i) {
    d.marked[i] = static_cast<std::uint16_t>(tarrow::kMarkerBase + i);
  }
  pos = tarrow::kWindowSize;
  d.marked_stop = tarrow::decode_blocks<std::uint16_t>(
      raw.data(), raw.size(), state, d.marked.data(), pos, d.marked.size(), 0, ~std::uint64_t{0});
  d.marked.resize(pos);
  d.marked_bit = state.bit;
  return d;
}

// The loop compiled with BMI2 and the generic one decode alike: dynamic,
// fixed and Huffman-only blocks, in bytes and in markers, whole and cut.
TEST(ChunkLoop, GenericAndBmi2Agree) {
  if (!tarrow::zip_select_fast_loop(tarrow::ZipFastLoop::kBmi2)) {
    GTEST_SKIP() << "no BMI2 loop in this build or on this processor";
  }
  const Bytes text = make_data(DataKind::kText, 1 << 20, 8);
  const Bytes binary = make_data(DataKind::kBinary, 1 << 20, 9);
  const Bytes runs = make_data(DataKind::kRuns, 1 << 19, 10);
  const std::vector<Bytes> streams = {raw_deflate(text), raw_deflate(binary, 1),
                                      raw_deflate(runs, 9), raw_deflate(text, 6, Z_FIXED),
                                      raw_deflate(binary, 6, Z_HUFFMAN_ONLY)};
  for (const Bytes& raw : streams) {
    const Blocks b = block_starts(raw);
    const std::uint64_t middle = b.starts[b.starts.size() / 2];
    for (const std::size_t room : {std::size_t{3} << 20, std::size_t{100000}}) {
      ASSERT_TRUE(tarrow::zip_select_fast_loop(tarrow::ZipFastLoop::kBmi2));
      const ChunkDecodes bmi2 = decode_both_ways(raw, middle, room);
      ASSERT_TRUE(tarrow::zip_select_fast_loop(tarrow::ZipFastLoop::kGeneric));
      const ChunkDecodes generic = decode_both_ways(raw, middle, room);
      EXPECT_TRUE(bmi2 == generic) << "room " << room;
      if (room > b.output.size()) {
        EXPECT_EQ(generic.plain_stop, tarrow::DecodeStop::kFinalEnd);
      } else {
        EXPECT_EQ(generic.plain_stop, tarrow::DecodeStop::kFull);
      }
    }
  }
  tarrow::zip_select_fast_loop(tarrow::ZipFastLoop::kAuto);
}

// The resolve used by the decode (with SSE2 on x86-64) against the portable
// one: symbol runs of every density of markers, lengths around the block
// sizes, windows whole and short (markers naming missing bytes), into another
// buffer, in place, and in place a piece at a time, in both layouts.
TEST(MarkerResolve, MatchesThePortableLoop) {
  struct Case {
    std::size_t count;
    unsigned marker_percent;
    std::size_t window;
  };
  const Case cases[] = {{0, 50, tarrow::kWindowSize},
                        {1, 100, tarrow::kWindowSize},
                        {31, 50, tarrow::kWindowSize},
                        {33, 100, tarrow::kWindowSize},
                        {100000, 0, tarrow::kWindowSize},
                        {100000, 3, tarrow::kWindowSize},
                        {100000, 40, tarrow::kWindowSize},
                        {300001, 100, tarrow::kWindowSize},
                        {100000, 3, 20000},
                        {100000, 0, 16},
                        {1000, 1, 16}};
  std::mt19937 rng(29);
  tarrow::Window window;
  for (auto& b : window.bytes) b = static_cast<std::uint8_t>(rng());
  for (const Case& c : cases) {
    window.size = c.window;
    // Markers name the window's newest bytes more often, as matches do.
    std::vector<std::uint16_t> symbols(c.count);
    for (auto& v : symbols) {
      const bool marker = rng() % 100 < c.marker_percent;
      const std::size_t back = rng() % 2 ? rng() % 64 : rng() % tarrow::kWindowSize;
      v = static_cast<std::uint16_t>(marker ? tarrow::kMarkerBase + tarrow::kWindowSize - 1 - back
                                            : rng() % 256);
    }
    SCOPED_TRACE(testing::Message() << c.count << " symbols, " << c.marker_percent
                                    << "% markers, window " << c.window);
    Bytes expected(c.count);
    const bool ok = tarrow::resolve_into_portable(symbols.data(), c.count, window, expected.data());
    Bytes into(c.count);
    EXPECT_EQ(tarrow::resolve_into(symbols.data(), c.count, window, into.data()), ok);
    std::vector<std::uint16_t> whole = symbols;
    EXPECT_EQ(tarrow::resolve_in_place(whole.data(), c.count, window), ok);
    // Pieces one after another into the bytes' usual place, and each over
    // its own symbols, as workers resolve them side by side.
    std::vector<std::uint16_t> pieces = symbols;
    std::vector<std::uint16_t> spread = symbols;
    bool pieces_ok = true;
    bool spread_ok = true;
    for (std::size_t at = 0; at < c.count; at += 777) {
      const std::size_t n = std::min<std::size_t>(777, c.count - at);
      pieces_ok &= tarrow::resolve_in_place_at(pieces.data(), at, n, at, window);
      spread_ok &= tarrow::resolve_in_place_at(spread.data(), at, n, 2 * at, window);
    }
    EXPECT_EQ(spread_ok, ok);
    EXPECT_EQ(pieces_ok, ok);
    if (!ok) continue;
    EXPECT_EQ(into, expected);
    const auto* a = reinterpret_cast<const std::uint8_t*>(whole.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(pieces.data());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b));
    const auto* c_bytes = reinterpret_cast<const std::uint8_t*>(spread.data());
    for (std::size_t at = 0; at < c.count; at += 777) {
      const std::size_t n = std::min<std::size_t>(777, c.count - at);
      EXPECT_TRUE(std::equal(c_bytes + 2 * at, c_bytes + 2 * at + n,
                             expected.begin() + static_cast<std::ptrdiff_t>(at)))
          << "piece at " << at;
    }
  }
}

// What a decode handed to its sink, and how it ended.
struct Decode {
  tarrow_status status = TARROW_OK;
  std::size_t in_used = 0;
  std::uint64_t out_size = 0;
  Bytes output;
  std::size_t calls = 0;
};

int collect(void* user, const void* data, std::size_t size) {
  Decode& r = *static_cast<Decode*>(user);
  const auto* p = static_cast<const std::uint8_t*>(data);
  r.output.insert(r.output.end(), p, p + size);
  ++r.calls;
  return 0;
}

Decode parallel(tarrow_format f, const Bytes& in, unsigned threads, std::size_t chunk) {
  Decode r;
  tarrow::ParallelOptions o;
  o.threads = threads;
  o.chunk_size = chunk;
  r.status =
      tarrow::parallel_decompress(f, in.data(), in.size(), o, collect, &r, &r.in_used, &r.out_size);
  return r;
}

// The single-threaded library call with room for everything.
Decode single(tarrow_format f, const Bytes& in, std::size_t room) {
  auto d = api_test::new_decoder();
  const api_test::Result res = f == TARROW_GZIP ? api_test::decompress_members(d.get(), in, room)
                                                : api_test::decompress(d.get(), f, in, room);
  Decode r;
  r.status = res.status;
  r.in_used = res.in_used;
  r.out_size = res.out_size;
  r.output = res.output;
  return r;
}

void expect_same(const Decode& got, const Decode& want, const std::string& what) {
  EXPECT_EQ(got.status, want.status) << what;
  EXPECT_EQ(got.in_used, want.in_used) << what;
  EXPECT_EQ(got.out_size, want.out_size) << what;
  EXPECT_EQ(got.output.size(), got.out_size) << what;
  EXPECT_TRUE(got.output == want.output)
      << what << ": first difference at " << api_test::first_difference(got.output, want.output);
}

struct Stream {
  const char* name;
  tarrow_format format;
  Bytes data;
};

std::vector<Stream> good_streams() {
  const Bytes text = make_data(DataKind::kText, 1 << 20, 1);
  const Bytes binary = make_data(DataKind::kBinary, 1 << 20, 2);
  const Bytes random = make_data(DataKind::kRandom, 300000, 3);
  const Bytes runs = make_data(DataKind::kRuns, 2 << 20, 4);
  Bytes members;
  for (int k = 0; k < 40; ++k) {
    const Bytes piece(text.begin() + k * 20000, text.begin() + k * 20000 + 15000 + k * 97);
    members = api_test::concat(members, api_test::compress(piece, TARROW_GZIP));
  }
  return {
      {"text gzip", TARROW_GZIP, api_test::compress(text, TARROW_GZIP)},
      {"text zlib level 9", TARROW_ZLIB, api_test::compress(text, TARROW_ZLIB, {9, 0, nullptr})},
      {"binary raw level 1", TARROW_RAW, api_test::compress(binary, TARROW_RAW, {1, 0, nullptr})},
      {"random stored", TARROW_GZIP, api_test::compress(random, TARROW_GZIP, {0, 0, nullptr})},
      {"runs gzip", TARROW_GZIP, api_test::compress(runs, TARROW_GZIP)},
      {"text fixed blocks", TARROW_ZLIB,
       api_test::compress(text, TARROW_ZLIB, {6, Z_FIXED, nullptr})},
      {"text Huffman only", TARROW_GZIP,
       api_test::compress(text, TARROW_GZIP, {6, Z_HUFFMAN_ONLY, nullptr})},
      {"40 gzip members", TARROW_GZIP, members},
  };
}

TEST(Pipeline, GoodStreamsMatchTheSingleThreadedDecode) {
  for (const Stream& s : good_streams()) {
    const Decode want = single(s.format, s.data, 8 << 20);
    ASSERT_EQ(want.status, TARROW_OK) << s.name;
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{50000}}) {
      for (unsigned threads : {2u, 5u}) {
        expect_same(parallel(s.format, s.data, threads, chunk), want,
                    std::string(s.name) + ", chunk " + std::to_string(chunk) + ", threads " +
                        std::to_string(threads));
      }
    }
  }
}

// A damaged stream: the bytes before the error and the error itself, as the
// single-threaded decode gives them, nothing decoded past it.
TEST(Pipeline, DamagedStreamsMatchTheSingleThreadedDecode) {
  const Bytes text = make_data(DataKind::kText, 1 << 20, 9);
  const Bytes gz = api_test::compress(text, TARROW_GZIP);
  std::vector<std::pair<std::string, Bytes>> cases;
  for (double where : {0.01, 0.5, 0.97}) {
    Bytes b = gz;
    b[static_cast<std::size_t>(static_cast<double>(b.size()) * where)] ^= 0x10;
    cases.emplace_back("bit flipped at " + std::to_string(where), b);
  }
  Bytes bad_crc = gz;
  bad_crc[bad_crc.size() - 6] ^= 1;
  cases.emplace_back("bad CRC", bad_crc);
  Bytes bad_size = gz;
  bad_size[bad_size.size() - 2] ^= 1;
  cases.emplace_back("bad ISIZE", bad_size);
  cases.emplace_back("cut at half", api_test::prefix(gz, gz.size() / 2));
  cases.emplace_back("cut in the trailer", api_test::prefix(gz, gz.size() - 3));
  cases.emplace_back("trailing garbage", api_test::concat(gz, Bytes{1, 2, 3, 4}));
  cases.emplace_back("a second member cut short", api_test::concat(gz, api_test::prefix(gz, 5000)));
  Bytes second = api_test::concat(gz, gz);
  second[gz.size() + gz.size() / 3] ^= 0x04;
  cases.emplace_back("second member damaged", second);
  for (const auto& [name, in] : cases) {
    const Decode want = single(TARROW_GZIP, in, 4 << 20);
    for (std::size_t chunk : {std::size_t{8192}, std::size_t{100000}}) {
      expect_same(parallel(TARROW_GZIP, in, 4, chunk), want,
                  name + ", chunk " + std::to_string(chunk));
    }
  }
}

TEST(Pipeline, ZlibAndRawDamageMatchTheSingleThreadedDecode) {
  const Bytes binary = make_data(DataKind::kBinary, 1 << 20, 12);
  for (tarrow_format f : {TARROW_ZLIB, TARROW_RAW}) {
    const Bytes z = api_test::compress(binary, f);
    Bytes flipped = z;
    flipped[z.size() * 2 / 3] ^= 0x80;
    for (const Bytes& in :
         {flipped, api_test::prefix(z, z.size() - 1), api_test::prefix(z, 1000)}) {
      expect_same(parallel(f, in, 3, 16384), single(f, in, 2 << 20), api_test::format_name(f));
    }
  }
}

// A gzip stream of text that repeats at a distance under 32 KiB, with a sync
// flush (a block boundary, the window kept) every `flush` input bytes: its
// marker output fills a small chunk's share long before the chunk ends.
Bytes repeating_text_in_blocks(std::size_t flush) {
  const Bytes piece = make_data(DataKind::kText, 20000, 21);
  Bytes text;
  for (int k = 0; k < 300; ++k) text.insert(text.end(), piece.begin(), piece.end());
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < text.size(); at += flush) {
    z.next_in = text.data() + at;
    z.avail_in = static_cast<uInt>(std::min(flush, text.size() - at));
    const bool last = at + flush >= text.size();
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Such a chunk ends at its last block boundary, and the decode goes on from
// there with the real window.
TEST(Pipeline, ChunkWhoseMarkersFillItsShareEndsAtABoundary) {
  const Bytes gz = repeating_text_in_blocks(100000);
  Bytes damaged = gz;
  damaged[gz.size() * 3 / 4] ^= 0x20;
  for (const Bytes& in : {gz, damaged}) {
    const Decode want = single(TARROW_GZIP, in, 8 << 20);
    Decode got;
    tarrow::ParallelStats stats;
    tarrow::ParallelOptions o;
    o.threads = 4;
    o.chunk_size = 4096;
    o.stats = &stats;
    got.status = tarrow::parallel_decompress(TARROW_GZIP, in.data(), in.size(), o, collect, &got,
                                             &got.in_used, &got.out_size);
    expect_same(got, want, in == gz ? "good" : "damaged");
    EXPECT_GT(stats.redone, 0u);
  }
}

int stop_after_two(void* user, const void* data, std::size_t size) {
  Decode& r = *static_cast<Decode*>(user);
  if (r.calls == 2) return 1;
  return collect(user, data, size);
}

TEST(Pipeline, SinkThatStopsEndsTheDecode) {
  const Bytes text = make_data(DataKind::kText, 2 << 20, 13);
  const Bytes gz = api_test::compress(text, TARROW_GZIP);
  for (unsigned threads : {1u, 4u}) {
    Decode r;
    tarrow::ParallelOptions o;
    o.threads = threads;
    o.chunk_size = 20000;
    r.status = tarrow::parallel_decompress(TARROW_GZIP, gz.data(), gz.size(), o, stop_after_two, &r,
                                           &r.in_used, &r.out_size);
    EXPECT_EQ(r.status, TARROW_OUTPUT_FULL);
    EXPECT_EQ(r.calls, 2u);
    EXPECT_EQ(r.out_size, r.output.size());
    EXPECT_TRUE(api_test::starts_with(text, r.output));
    EXPECT_LE(r.in_used, gz.size());
  }
}

TEST(Pipeline, PublicCallAndNullArguments) {
  const Bytes text = make_data(DataKind::kText, 3 << 20, 14);
  const Bytes gz = api_test::compress(text, TARROW_GZIP);
  Decode r;
  r.status = tarrow_decompress_parallel(TARROW_GZIP, gz.data(), gz.size(), 0, collect, &r,
                                        &r.in_used, &r.out_size);
  EXPECT_EQ(r.status, TARROW_OK);
  EXPECT_EQ(r.in_used, gz.size());
  EXPECT_TRUE(r.output == text);

  std::size_t used = 7;
  std::uint64_t size = 7;
  EXPECT_EQ(tarrow_decompress_parallel(TARROW_GZIP, gz.data(), gz.size(), 2, nullptr, nullptr,
                                       &used, &size),
            TARROW_BAD_DATA);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(tarrow_decompress_parallel(TARROW_GZIP, nullptr, 10, 2, collect, &r, nullptr, nullptr),
            TARROW_BAD_DATA);
  Decode empty;
  EXPECT_EQ(tarrow_decompress_parallel(TARROW_GZIP, nullptr, 0, 2, collect, &empty, &used, &size),
            single(TARROW_GZIP, Bytes{}, 16).status);
  EXPECT_EQ(size, 0u);
}

}  // namespace
