// The chunk decoder: DEFLATE blocks decoded from a given bit into a buffer of
// output symbols, by one loop templated on the symbol. With 8-bit symbols the
// buffer's front holds the real history; with 16-bit symbols it holds the
// 32 KiB window as markers (kMarkerBase + i names byte i of the unknown
// window, 0 the oldest), which a match copies like bytes, so the output
// names which window byte each position takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "inflate/fast/fast_table.h"

namespace tarrow {

inline constexpr std::size_t kWindowSize = 32768;
inline constexpr std::uint16_t kMarkerBase = 256;
inline constexpr unsigned kMaxMatch = 258;
// The most symbols one round of the loop writes: a group of literal entries
// of two literals each, then a literal and a match.
inline constexpr unsigned kLiteralsPerRound = 4;
inline constexpr std::size_t kRoundSymbols = 2 * kLiteralsPerRound + 1 + kMaxMatch;
// Room kept free after the output, in symbols: a match is copied in 16-byte
// pieces, three at least, that may write up to 45 bytes past its end.
inline constexpr std::size_t kCopySlack = 48;

// Where a decode stands between calls.
struct ChunkState {
  enum class Block { kBetween, kStored, kCodes };
  std::uint64_t bit = 0;  // the next unread bit
  Block block = Block::kBetween;
  bool final_block = false;       // the block in progress (or the last read) is the final one
  std::uint32_t stored_left = 0;  // bytes still to copy of a stored block
  const FastTables* tables = nullptr;
  // The tables of the latest dynamic block, made at the first one.
  std::unique_ptr<FastTables> dynamic;
  // The latest boundary before a block that is not the final one, and the
  // output position there: where a decode whose output is full can end.
  std::uint64_t boundary_bit = 0;
  std::size_t boundary_pos = 0;

  // Starts between blocks at bit.
  void restart(std::uint64_t at) {
    bit = at;
    block = Block::kBetween;
    final_block = false;
    stored_left = 0;
    boundary_bit = at;
    boundary_pos = 0;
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
