// Stored blocks: LEN, NLEN and LEN raw bytes, all read through the bit buffer
// so that bytes it has already loaded are used first.
#include "inflate/engine/inflater.h"

namespace tarrow {

// Moves one stored byte into the window and returns it for the output.
std::uint8_t Inflater::zip_stored_byte() {
  --zip_copy_length;
  const std::int32_t p = zip_window_pos & ZIP_WINDOW_MASK;
  zip_window_pos = p;
  zip_need_bits(8);
  const auto b = static_cast<std::uint8_t>(zip_peek_bits(8));
  zip_window[p] = b;
  zip_window_pos = p + 1;
  zip_drop_bits(8);
  return b;
}

// Skips to the byte boundary and reads LEN, checked against NLEN.
std::int32_t Inflater::zip_read_stored_length() {
  zip_drop_bits(zip_bit_count & 7);
  zip_need_bits(16);
  const auto n = static_cast<std::int32_t>(zip_peek_bits(16));
  zip_drop_bits(16);
  zip_need_bits(16);
  if (static_cast<std::uint32_t>(n) != ((~zip_bit_buf) & 0xFFFF)) {
    zip_raise("zip_inflate_stored: n != (~zip_bit_buf) & 0xffff");
  }
  zip_drop_bits(16);
  return n;
}

std::int32_t Inflater::zip_inflate_stored(std::uint8_t* buffer, std::int32_t offset,
                                          std::int32_t room) {
  zip_copy_length = zip_read_stored_length();

  std::int32_t k = 0;
  while (zip_copy_length > 0 && k < room) buffer[offset + k++] = zip_stored_byte();
  // Whatever did not fit is finished by the next batches.
  if (zip_copy_length == 0) zip_block_type = -1;
  return k;
}

}  // namespace tarrow
