// Counting a stream's output without producing it: the block loop of a
// decode, with stored data skipped and codes counted, for callers that want
// to size their output storage before they decode.
#include <algorithm>
#include <stdexcept>

#include "inflate/engine/inflater.h"

namespace tarrow {

std::size_t Inflater::zip_count_output(const std::vector<std::uint8_t>& input,
                                       std::uint32_t start) {
  zip_start_stream(input, start);
  if (start > input.size() || input.size() - start < 2 ||
      zip_header_error(input[start], input[start + 1]) != nullptr) {
    return 0;
  }
  zip_input_pos = start + std::size_t{2};

  std::size_t count = 0;
  try {
    while (!zip_last_block && zip_count_block(count)) {
    }
  } catch (const std::exception* error) {
    // The data ended early or its stored length was wrong: the count so far.
    delete error;
  }
  return count;
}

// Counts one block; false where a decode would stop at invalid data.
bool Inflater::zip_count_block(std::size_t& count) {
  zip_read_block_header();
  switch (zip_block_type) {
    case 0: {
      // The bit buffer is empty after LEN and NLEN (see zip_fast_stored).
      const auto n = static_cast<std::size_t>(zip_read_stored_length());
      const std::size_t k = std::min(n, zip_input_size - zip_input_pos);
      count += k;
      zip_input_pos += k;
      if (k < n) zip_raise("EOF");
      zip_block_type = -1;
      return true;
    }
    case 1:
      zip_inflate_fixed(nullptr, 0, 0);
      return zip_count_codes(count);
    case 2:
      return zip_inflate_dynamic(nullptr, 0, 0) == 0 && zip_count_codes(count);
    default:
      return false;
  }
}

}  // namespace tarrow
