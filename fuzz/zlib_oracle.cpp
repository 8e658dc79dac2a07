// zlib as the reference decoder, stepped block by block with Z_BLOCK.
#include "fuzz/zlib_oracle.h"

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int kRawDeflate = -15;  // windowBits of a raw inflate with a 32 KB window
constexpr std::size_t kGrowStep = std::size_t{1} << 16;
constexpr int kAtBlockBoundary = 128;  // data_type: stopped before a block header
constexpr int kInLastBlock = 64;       // data_type: the final block has begun
constexpr int kUnusedBitsMask = 7;     // data_type: unused bits of the last byte taken

}  // namespace

ZlibDecode zlib_decode_raw(const std::uint8_t* data, std::size_t size, std::size_t output_limit) {
  ZlibDecode result;
  z_stream zs{};
  if (inflateInit2(&zs, kRawDeflate) != Z_OK) return result;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  result.blocks.push_back({0, 0});

  std::vector<std::uint8_t>& out = result.output;
  for (;;) {
    if (zs.total_out == out.size()) {
      if (out.size() >= output_limit) break;
      out.resize(std::min(out.size() + kGrowStep, output_limit));
    }
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    const int ret = inflate(&zs, Z_BLOCK);
    if (ret == Z_STREAM_END) {
      result.final_block_done = true;
      result.bytes_after = zs.avail_in;
      break;
    }
    if (ret != Z_OK) break;  // invalid data, or no input left
    // After each block that is not the final one, inflate stops with fewer
    // than eight unused bits before the next block header.
    if ((zs.data_type & kAtBlockBoundary) != 0 && (zs.data_type & kInLastBlock) == 0) {
      const std::size_t bit_pos =
          std::size_t{zs.total_in} * 8 - static_cast<std::size_t>(zs.data_type & kUnusedBitsMask);
      if (result.blocks.back().bit_pos != bit_pos) {
        result.blocks.push_back({bit_pos, static_cast<std::size_t>(zs.total_out)});
      }
    }
  }
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return result;
}
