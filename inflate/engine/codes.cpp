// The code decoder: literal/length and distance codes of a block with Huffman
// codes, decoded through the current tables into the window and the batch.
#include "inflate/engine/inflater.h"

namespace tarrow {

namespace {

constexpr std::int32_t kOpEndOfBlock = 15;
constexpr std::int32_t kOpLiteral = 16;

}  // namespace

const HufNode* Inflater::zip_decode_symbol(const HufList* table, std::int32_t bits) {
  // Most decodes never look past the input's end; theirs is the lookup
  // without the padding's bookkeeping.
  return zip_soft_end ? zip_lookup_symbol<true>(table, bits)
                      : zip_lookup_symbol<false>(table, bits);
}

// Looks a symbol up level by level and returns its leaf, or nullptr for a code
// word that no symbol takes. Each level first asks for its full width, which
// can be more bits than the code has; only the entry's own bits are dropped,
// so the rest stay for the codes that follow.
template <bool SoftEnd>
const HufNode* Inflater::zip_lookup_symbol(const HufList* table, std::int32_t bits) {
  zip_need_lookup_bits<SoftEnd>(bits);
  const HufNode* entry = &table->table->entries[zip_peek_bits(bits)];
  while (entry->operation > kOpLiteral) {
    if (entry->operation == HUF_INVALID) {
      // Where the lookup reached past the input's end, a longer input could
      // still have held a code here.
      if (SoftEnd && bits > zip_bit_count - zip_pad_bits) zip_raise("EOF");
      return nullptr;
    }
    zip_drop_code_bits<SoftEnd>(entry->code_bits);
    const std::int32_t k = entry->operation - kOpLiteral;
    zip_need_lookup_bits<SoftEnd>(k);
    entry = &entry->sub_table->entries[zip_peek_bits(k)];
    bits = k;
  }
  zip_drop_code_bits<SoftEnd>(entry->code_bits);
  if constexpr (SoftEnd) {
    // The code ended within the input: the padding goes.
    zip_bit_count -= zip_pad_bits;
    zip_pad_bits = 0;
  }
  return entry;
}

// zip_need_bits for a code lookup. With a soft end, the bits past the end of
// the input read as zeros, counted in zip_pad_bits.
template <bool SoftEnd>
void Inflater::zip_need_lookup_bits(std::int32_t n) {
  if constexpr (!SoftEnd) {
    zip_need_bits(n);
  } else {
    while (zip_bit_count < n) {
      if (zip_input_pos < zip_input_size) {
        zip_bit_buf |= std::uint32_t{zip_input[zip_input_pos++]} << zip_bit_count;
      } else {
        zip_pad_bits += 8;
      }
      zip_bit_count += 8;
    }
  }
}

// zip_drop_bits for a code's own bits, which must lie within the input.
template <bool SoftEnd>
void Inflater::zip_drop_code_bits(std::int32_t n) {
  if (SoftEnd && n > zip_bit_count - zip_pad_bits) zip_raise("EOF");
  zip_drop_bits(n);
}

// A header's verdict must not wait for bits that its last code does not
// need: with a soft end, a code that ends within the input is taken even
// where the table is wider than the bits that are left.
std::int32_t Inflater::zip_final_symbol(const HufTable& table, std::int32_t bits) {
  if (!zip_soft_end) {
    zip_need_bits(bits);
    const HufNode& entry = table.entries[zip_peek_bits(bits)];
    zip_drop_bits(entry.code_bits);
    return entry.value;
  }
  zip_need_lookup_bits<true>(bits);
  const HufNode& entry = table.entries[zip_peek_bits(bits)];
  zip_drop_code_bits<true>(entry.code_bits);
  zip_bit_count -= zip_pad_bits;
  zip_pad_bits = 0;
  return entry.value;
}

std::int32_t Inflater::zip_inflate_codes(std::uint8_t* buffer, std::int32_t offset,
                                         std::int32_t room) {
  std::uint8_t* out = buffer + offset;
  std::int32_t n = 0;
  // n is below room at the top of the loop: every step that adds a byte
  // returns as soon as the room is full.
  for (;;) {
    const HufNode* leaf = zip_decode_symbol(zip_lit_table, zip_lit_bits);
    if (leaf == nullptr) return -1;

    if (leaf->operation == kOpLiteral) {
      const std::int32_t p = zip_window_pos & ZIP_WINDOW_MASK;
      const auto byte = static_cast<std::uint8_t>(leaf->value);
      zip_window[p] = byte;
      zip_window_pos = p + 1;
      out[n++] = byte;
      if (n == room) return room;
      continue;
    }
    if (leaf->operation == kOpEndOfBlock) {
      zip_block_type = -1;
      return n;
    }

    std::int32_t e = leaf->operation;
    zip_need_bits(e);
    zip_copy_length = leaf->value + static_cast<std::int32_t>(zip_peek_bits(e));
    zip_drop_bits(e);

    leaf = zip_decode_symbol(zip_dist_table, zip_dist_bits);
    if (leaf == nullptr) return -1;
    e = leaf->operation;
    zip_need_bits(e);
    const std::int32_t distance = leaf->value + static_cast<std::int32_t>(zip_peek_bits(e));
    zip_drop_bits(e);
    if (zip_strict && static_cast<std::size_t>(distance) > zip_reach + offset + n) return -1;
    // The difference may be negative; masking it reaches back across the
    // point where the window wraps.
    zip_copy_distance = zip_window_pos - distance;

    zip_copy_pending(out, n, room);
    if (n == room) return room;
  }
}

// The same reading as zip_inflate_codes, with each literal and match only
// counted; the distance is read past, never looked up in the window.
bool Inflater::zip_count_codes(std::size_t& count) {
  for (;;) {
    const HufNode* leaf = zip_decode_symbol(zip_lit_table, zip_lit_bits);
    if (leaf == nullptr) return false;
    if (leaf->operation == kOpLiteral) {
      ++count;
      continue;
    }
    if (leaf->operation == kOpEndOfBlock) {
      zip_block_type = -1;
      return true;
    }
    zip_need_bits(leaf->operation);
    count += static_cast<std::size_t>(leaf->value) + zip_peek_bits(leaf->operation);
    zip_drop_bits(leaf->operation);

    leaf = zip_decode_symbol(zip_dist_table, zip_dist_bits);
    if (leaf == nullptr) return false;
    zip_need_bits(leaf->operation);
    zip_drop_bits(leaf->operation);
  }
}

}  // namespace tarrow
