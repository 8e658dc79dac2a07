// Generators of the hard streams.
#include "tests/parallel/parallel_streams.h"

#include <zlib.h>

#include <random>
#include <stdexcept>

namespace parallel_test {

namespace {

constexpr int kMemLevel = 8;
constexpr int kWindow = 32768;
constexpr int kLongestMatch = 258;

// A complete literal/length code over all 286 symbols (226 of 8 bits, 60 of
// 9: 226/256 + 60/512 = 1) and distance code over all 30 (2 of 4 bits, 28 of
// 5: 2/16 + 28/32 = 1), so any literal, length and distance can be sent.
std::vector<int> all_literal_lengths() {
  std::vector<int> lengths(286, 8);
  for (std::size_t sym = 226; sym < lengths.size(); ++sym) lengths[sym] = 9;
  return lengths;
}
std::vector<int> all_distance_lengths() {
  std::vector<int> lengths(30, 5);
  lengths[0] = lengths[1] = 4;
  return lengths;
}

}  // namespace

Bytes sync_flushed(const Bytes& data, tarrow_format f, std::size_t every) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, api_test::window_bits(f), kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Each flush adds at most a block header and an empty stored block.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16 * (data.size() / every + 2));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  for (std::size_t at = 0; at < data.size(); at += every) {
    const std::size_t piece = std::min(every, data.size() - at);
    zs.next_in = const_cast<Bytef*>(data.data() + at);
    zs.avail_in = static_cast<uInt>(piece);
    if (deflate(&zs, Z_SYNC_FLUSH) != Z_OK) throw std::runtime_error("deflate failed");
  }
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes far_matches(std::size_t size, std::size_t block_bytes, Bytes& data) {
  using engine_test::BitWriter;
  const engine_test::Code lit(all_literal_lengths());
  const engine_test::Code dist(all_distance_lengths());
  const engine_test::DynamicHeader header =
      engine_test::plain_header(lit.lengths, dist.lengths);
  std::mt19937 rng(32768);
  BitWriter w;
  data.clear();
  while (data.size() < size) {
    const std::size_t block_end = std::min(size, data.size() + block_bytes);
    engine_test::block_header(w, block_end == size, 2);
    engine_test::put_dynamic_header(w, header);
    while (data.size() < block_end) {
      const std::size_t left = block_end - data.size();
      if (data.size() < kWindow || left < kLongestMatch || rng() % 4 == 0) {
        const auto byte = static_cast<std::uint8_t>(rng());
        lit.put(w, byte);
        data.push_back(byte);
        continue;
      }
      engine_test::put_length(w, lit, kLongestMatch);
      engine_test::put_distance(w, dist, kWindow);
      for (int i = 0; i < kLongestMatch; ++i) data.push_back(data[data.size() - kWindow]);
    }
    lit.put(w, engine_test::kEndOfBlock);
  }
  return w.take();
}

Bytes gzip_members(const Bytes& data, int members, std::vector<std::size_t>* starts) {
  std::mt19937 rng(members);
  Bytes out;
  std::size_t at = 0;
  for (int m = 0; m < members; ++m) {
    const std::size_t size = m % 5 == 3 ? 0 : std::min<std::size_t>(rng() % 65537, data.size() - at);
    const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    api_test::GzipHeader header;
    if (m % 3 == 1) {
      header.flags = api_test::kFName | api_test::kFHcrc;
      header.name = "member" + std::to_string(m);
    }
    if (starts != nullptr) starts->push_back(out.size());
    const Bytes body = api_test::compress(piece, TARROW_RAW, {1 + m % 9, Z_DEFAULT_STRATEGY});
    out = api_test::concat(std::move(out), api_test::wrap(TARROW_GZIP, body, piece, header));
  }
  return out;
}

}  // namespace parallel_test
