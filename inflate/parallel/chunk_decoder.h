// The chunk decoder: DEFLATE blocks decoded from a given bit into a buffer of
// output symbols, by one loop templated on the symbol. With 8-bit symbols the
// buffer's front holds the real history; with 16-bit symbols it holds the
// 32 KiB window as markers (kMarkerBase + i names byte i of the unknown
// window, 0 the oldest), which a match copies like bytes, so the output
// names which window byte each position takes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/parallel/code_table.h"

namespace tarrow {

inline constexpr std::size_t kWindowSize = 32768;
inline constexpr std::uint16_t kMarkerBase = 256;
inline constexpr unsigned kMaxMatch = 258;
// Room kept free after the output, in symbols: a match is copied in words
// of up to 16 bytes that may write that far past its end.
inline constexpr std::size_t kCopySlack = 16;

// Where a decode stands between calls.
struct ChunkState {
  enum class Block { kBetween, kStored, kCodes };
  std::uint64_t bit = 0;  // the next unread bit
  Block block = Block::kBetween;
  bool final_block = false;       // the block in progress (or the last read) is the final one
  std::uint32_t stored_left = 0;  // bytes still to copy of a stored block
  const CodeTable* lit = nullptr;
  const CodeTable* dist = nullptr;
  // The tables of the latest dynamic block.
  CodeTable dynamic_lit;
  CodeTable dynamic_dist;

  // Starts between blocks at bit.
  void restart(std::uint64_t at) {
    bit = at;
    block = Block::kBetween;
    final_block = false;
    stored_left = 0;
  }
};

enum class DecodeStop {
  kBoundary,  // between blocks at a bit at or past the target
  kFinalEnd,  // the final block ended; bit is the first after it
  kFull,      // the output has no room for one more symbol
  kError,     // invalid data, or the input ends first
};

// Decodes from state.bit into out[pos..capacity), with out[floor..pos) the
// history a match may reach; pos is advanced. Stops between blocks once the
// bit position is at or past target, or at the end of the final block. At
// most capacity - kCopySlack symbols are written.
template <typename Sym>
DecodeStop decode_blocks(const std::uint8_t* in, std::size_t in_size, ChunkState& state, Sym* out,
                         std::size_t& pos, std::size_t capacity, std::size_t floor,
                         std::uint64_t target);

}  // namespace tarrow
