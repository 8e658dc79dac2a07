// The chunk decoder's loop, for bytes and for marker symbols alike.
#include "inflate/parallel/chunk_decoder.h"

#include <algorithm>
#include <cstring>

namespace tarrow {

namespace {

// The fixed code's tables, built once for every thread.
struct FixedTables {
  CodeTable lit;
  CodeTable dist;
  FixedTables() {
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    build_code_table(lengths, 288, true, kLitRootBits, lit);
    std::fill(lengths, lengths + 32, 5);
    build_code_table(lengths, 32, false, kDistRootBits, dist);
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

// The entry of the next code of table, with its bits dropped.
inline std::uint32_t decode_entry(BitInput& bits, const CodeTable& table) {
  std::uint32_t e = table.entries[bits.peek(table.root_bits)];
  if (entry_kind(e) == kLink) {
    bits.drop(table.root_bits);
    e = table.entries[entry_value(e) + bits.peek(entry_extra(e))];
  }
  bits.drop(entry_bits(e));
  return e;
}

// Copies a match of length symbols from distance back. Where the distance
// spans at least 16 (or 8) bytes the copy moves words of that size, each read
// from output already written.
template <typename Sym>
inline void copy_match(Sym* dst, std::size_t distance, unsigned length) {
  const Sym* src = dst - distance;
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  const std::size_t bytes = length * sizeof(Sym);
  if (distance * sizeof(Sym) >= 16) {
    for (std::size_t k = 0; k < bytes; k += 16) std::memcpy(d + k, s + k, 16);
  } else if (distance * sizeof(Sym) >= 8) {
    for (std::size_t k = 0; k < bytes; k += 8) std::memcpy(d + k, s + k, 8);
  } else if (distance == 1) {
    std::fill_n(dst, length, *src);
  } else {
    for (unsigned k = 0; k < length; ++k) dst[k] = src[k];
  }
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
    state.lit = &fixed_tables().lit;
    state.dist = &fixed_tables().dist;
  } else if (type == 2) {
    DynamicLengths lengths;
    if (!read_dynamic_lengths(bits, lengths)) return false;
    build_code_table(lengths.lengths.data(), lengths.nl, true, kLitRootBits, state.dynamic_lit);
    build_code_table(lengths.lengths.data() + lengths.nl, lengths.nd, false, kDistRootBits,
                     state.dynamic_dist);
    state.lit = &state.dynamic_lit;
    state.dist = &state.dynamic_dist;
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

// Decodes codes until the end of the block, the room or an error.
template <typename Sym>
DecodeStop decode_codes(BitInput& bits, ChunkState& state, Sym* out, std::size_t& pos,
                        std::size_t limit, std::size_t floor) {
  const CodeTable& lit = *state.lit;
  const CodeTable& dist = *state.dist;
  std::size_t p = pos;
  DecodeStop stop = DecodeStop::kFull;
  // One refill gives 56 bits: a symbol needs at most 15 + 5 + 15 + 13.
  // Room for a match and one more literal is checked once per round.
  while (p + kMaxMatch + 1 <= limit) {
    bits.refill();
    if (bits.past_end()) {
      stop = DecodeStop::kError;
      break;
    }
    std::uint32_t e = decode_entry(bits, lit);
    if (entry_kind(e) == kLiteral) {
      // A second literal needs at most 15 more bits, which a refill leaves
      // after the first.
      out[p++] = static_cast<Sym>(entry_value(e));
      e = decode_entry(bits, lit);
      if (entry_kind(e) == kLiteral) {
        out[p++] = static_cast<Sym>(entry_value(e));
        continue;
      }
      // The length and distance after it may need 33 bits more than are left.
      bits.refill();
    }
    const std::uint32_t kind = entry_kind(e);
    if (kind == kEndOfBlock) {
      state.block = ChunkState::Block::kBetween;
      stop = DecodeStop::kBoundary;
      break;
    }
    if (kind != kBase) {
      stop = DecodeStop::kError;
      break;
    }
    const unsigned length = entry_value(e) + bits.peek(entry_extra(e));
    bits.drop(entry_extra(e));
    const std::uint32_t d = decode_entry(bits, dist);
    if (entry_kind(d) != kBase) {
      stop = DecodeStop::kError;
      break;
    }
    const std::size_t distance = entry_value(d) + bits.peek(entry_extra(d));
    bits.drop(entry_extra(d));
    if (distance > p - floor) {
      stop = DecodeStop::kError;
      break;
    }
    copy_match(out + p, distance, length);
    p += length;
  }
  pos = p;
  return stop;
}

}  // namespace

template <typename Sym>
DecodeStop decode_blocks(const std::uint8_t* in, std::size_t in_size, ChunkState& state, Sym* out,
                         std::size_t& pos, std::size_t capacity, std::size_t floor,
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
    const DecodeStop s = decode_codes(bits, state, out, pos, limit, floor);
    if (s != DecodeStop::kBoundary) {
      stop = s;
      break;
    }
  }
  state.bit = bits.position();
  return stop;
}

template DecodeStop decode_blocks<std::uint8_t>(const std::uint8_t*, std::size_t, ChunkState&,
                                                std::uint8_t*, std::size_t&, std::size_t,
                                                std::size_t, std::uint64_t);
template DecodeStop decode_blocks<std::uint16_t>(const std::uint8_t*, std::size_t, ChunkState&,
                                                 std::uint16_t*, std::size_t&, std::size_t,
                                                 std::size_t, std::uint64_t);

}  // namespace tarrow
