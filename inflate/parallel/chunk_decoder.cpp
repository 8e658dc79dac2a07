// The chunk decoder's loop, for bytes and for marker symbols alike.
#include "inflate/parallel/chunk_decoder.h"

#include <algorithm>
#include <cstring>

#include "inflate/core/tables.h"
#include "inflate/fast/fast_decoder.h"
#include "inflate/parallel/chunk_loop.h"
#include "inflate/parallel/code_table.h"

namespace tarrow {

namespace {

// Packed tables (with entries of two literals) from code lengths that the
// header check found complete.
void build_tables(const std::uint8_t* lengths, unsigned nl, unsigned nd, FastTables& t) {
  std::int32_t wide[286 + 30];
  for (unsigned i = 0; i < nl + nd; ++i) wide[i] = lengths[i];
  const auto n_lit = static_cast<std::int32_t>(nl);
  t.lit_longest = fast_build(t.lit, FAST_LIT_BITS, wide, n_lit, true, true).longest;
  t.dist_longest =
      fast_build(t.dist, FAST_DIST_BITS, wide + nl, static_cast<std::int32_t>(nd), false, false)
          .longest;
  t.pairs = true;
}

// The fixed code's tables, built once for every thread.
const FastTables& fixed_tables() {
  static const std::unique_ptr<FastTables> tables = [] {
    auto t = std::make_unique<FastTables>();
    constexpr std::int32_t kDistCodes = 32;
    std::int32_t lengths[ZIP_FIXED_LIT_SYMBOLS + kDistCodes];
    for (std::int32_t i = 0; i < ZIP_FIXED_LIT_SYMBOLS; ++i) lengths[i] = zip_fixed_lit_length(i);
    std::fill_n(lengths + ZIP_FIXED_LIT_SYMBOLS, kDistCodes, ZIP_FIXED_DIST_LENGTH);
    fast_build(t->lit, FAST_LIT_BITS, lengths, ZIP_FIXED_LIT_SYMBOLS, true, true);
    fast_build(t->dist, FAST_DIST_BITS, lengths + ZIP_FIXED_LIT_SYMBOLS, kDistCodes, false, false);
    t->pairs = true;
    t->fixed = true;
    return t;
  }();
  return *tables;
}

// Reads a block header; false for an invalid one.
bool start_block(std::size_t in_size, BitInput& bits, ChunkState& state) {
  bits.refill();
  state.final_block = bits.read(1) != 0;
  const std::uint32_t type = bits.read(2);
  if (type == 0) {
    bits.align();
    const std::uint32_t len = bits.read(16);
    const std::uint32_t nlen = bits.read(16);
    if (len != (~nlen & 0xFFFF)) return false;
    const std::uint64_t at = bits.position() / 8;
    if (at + len > in_size) return false;
    state.block = ChunkState::Block::kStored;
    state.stored_left = len;
    return true;
  }
  if (type == 1) {
    state.tables = &fixed_tables();
  } else if (type == 2) {
    DynamicLengths lengths;
    if (!read_dynamic_lengths(bits, lengths)) return false;
    if (!state.dynamic) state.dynamic = std::make_unique<FastTables>();
    build_tables(lengths.lengths.data(), lengths.nl, lengths.nd, *state.dynamic);
    state.tables = state.dynamic.get();
  } else {
    return false;
  }
  state.block = ChunkState::Block::kCodes;
  return !bits.past_end();
}

// Copies what fits of a stored block; the input position is a byte boundary.
template <typename Sym>
void copy_stored(const std::uint8_t* in, BitInput& bits, ChunkState& state, Sym* out,
                 std::size_t& pos, std::size_t limit) {
  const std::size_t at = static_cast<std::size_t>(bits.position() / 8);
  const std::size_t n = std::min<std::size_t>(state.stored_left, limit - pos);
  std::copy(in + at, in + at + n, out + pos);
  pos += n;
  state.stored_left -= static_cast<std::uint32_t>(n);
  bits.seek(std::uint64_t{at + n} * 8);
  if (state.stored_left == 0) state.block = ChunkState::Block::kBetween;
}

// The loop for this processor: the BMI2 one where the engine decodes with
// its BMI2 loop (zip_select_fast_loop chooses both, for tests).
template <typename Sym>
DecodeStop decode_codes_here(const std::uint8_t* in, std::size_t in_size, BitInput& bits,
                             const FastTables& tables, Sym* out, std::size_t& pos,
                             std::size_t limit, std::size_t floor) {
#if defined(TARROW_BMI2_LOOP)
  if (zip_fast_loop() == ZipFastLoop::kBmi2) {
    return chunk_loop::decode_codes_bmi2(in, in_size, bits, tables, out, pos, limit, floor);
  }
#endif
  return chunk_loop::decode_codes(in, in_size, bits, tables, out, pos, limit, floor);
}

}  // namespace

// Aligned, so that the loop's speed does not change with the code before it.
template <typename Sym>
[[gnu::aligned(64)]] DecodeStop decode_blocks(const std::uint8_t* in, std::size_t in_size,
                                              ChunkState& state, Sym* out, std::size_t& pos,
                                              std::size_t capacity, std::size_t floor,
                                              std::uint64_t target) {
  BitInput bits(in, in_size, state.bit);
  const std::size_t limit = capacity - kCopySlack;
  DecodeStop stop = DecodeStop::kFull;
  for (;;) {
    if (state.block == ChunkState::Block::kBetween) {
      if (state.final_block) {
        stop = DecodeStop::kFinalEnd;
        break;
      }
      if (bits.position() >= target) {
        stop = DecodeStop::kBoundary;
        break;
      }
      state.boundary_bit = bits.position();
      state.boundary_pos = pos;
      if (!start_block(in_size, bits, state)) {
        stop = DecodeStop::kError;
        break;
      }
    }
    if (state.block == ChunkState::Block::kStored) {
      copy_stored(in, bits, state, out, pos, limit);
      if (state.block == ChunkState::Block::kStored) break;  // full
      continue;
    }
    const DecodeStop s =
        decode_codes_here(in, in_size, bits, *state.tables, out, pos, limit, floor);
    if (s != DecodeStop::kBoundary) {
      stop = s;
      break;
    }
    state.block = ChunkState::Block::kBetween;
  }
  state.bit = bits.position();
  // A code read from the zeros past the input's end.
  if (state.bit > std::uint64_t{in_size} * 8) return DecodeStop::kError;
  return stop;
}

template DecodeStop decode_blocks<std::uint8_t>(const std::uint8_t*, std::size_t, ChunkState&,
                                                std::uint8_t*, std::size_t&, std::size_t,
                                                std::size_t, std::uint64_t);
template DecodeStop decode_blocks<std::uint16_t>(const std::uint8_t*, std::size_t, ChunkState&,
                                                 std::uint16_t*, std::size_t&, std::size_t,
                                                 std::size_t, std::uint64_t);

}  // namespace tarrow
