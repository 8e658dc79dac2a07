// The stream driver: the zlib header checks, the batch loop of zip_inflate and
// the block loop of zip_inflate_chunk.
#include "inflate/engine/inflater.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "inflate/fast/fast_decoder.h"

namespace tarrow {

void zip_raise(const char* message) {
  throw new std::runtime_error(message);
}

namespace {

constexpr std::uint8_t kMethodDeflate = 8;        // CM of a zlib header
constexpr std::uint8_t kPresetDictionary = 0x20;  // FDICT flag of FLG
constexpr std::uint32_t kHeaderCheck = 31;        // CMF * 256 + FLG is a multiple of it

}  // namespace

const char* zip_header_error(std::uint8_t cmf, std::uint8_t flg) {
  if ((cmf & 0x0F) != kMethodDeflate) return "Unsupported compression.";
  if ((flg & kPresetDictionary) != 0) return "DICT";
  if ((cmf * 256u + flg) % kHeaderCheck != 0) return "FCHECK";
  return nullptr;
}

Inflater::Inflater() = default;
Inflater::~Inflater() = default;

void Inflater::zip_inflate(const std::vector<std::uint8_t>& input, std::uint32_t start,
                           std::vector<std::uint8_t>& output) {
  if (!zip_window) {
    zip_window.reset(new std::uint8_t[ZIP_WINDOW_SIZE]);
    zip_window_unfilled = 0;
  } else {
    // A match that reaches back before this stream's first byte reads zeros,
    // as in a new Inflater, never what an earlier decode left there.
    zip_window_unfilled = 0;
  }

  zip_start_stream(input, start);

  // Both header bytes are read before either is tested.
  std::uint8_t header[2];
  for (auto& byte : header) {
    if (zip_input_pos >= zip_input_size) zip_raise("EOF");
    byte = zip_input[zip_input_pos++];
    zip_bit_buf = 0;
    zip_bit_count = 0;
  }
  if (const char* error = zip_header_error(header[0], header[1])) zip_raise(error);

  if (zip_careful_only) {
    output.clear();
    zip_inflate_careful(output);
  } else {
    // The fast path writes over the vector's elements before it grows it and
    // ends by sizing it to the bytes it keeps, so a vector reused across
    // decodes is not zero-filled again for every one.
    zip_inflate_fast(output);
  }
  zip_finished = zip_last_block && zip_block_type == -1;
}

// The per-decode state at the start of a stream, with input borrowed.
void Inflater::zip_start_stream(const std::vector<std::uint8_t>& input, std::uint32_t start) {
  zip_start_input(input.data(), input.size(), start);
  zip_strict = false;
  zip_soft_end = false;
}

void Inflater::zip_start_input(const std::uint8_t* input, std::size_t size, std::size_t start) {
  zip_finished = false;
  zip_window_pos = 0;
  zip_bit_buf = 0;
  zip_bit_count = 0;
  zip_block_type = -1;
  zip_last_block = false;
  zip_copy_distance = 0;
  zip_copy_length = 0;
  zip_lit_table = nullptr;
  zip_pad_bits = 0;
  zip_input = input;
  zip_input_size = size;
  zip_input_pos = start;
}

// Writes the zeros that the window's never-written positions stand for.
void Inflater::zip_fill_window() {
  if (zip_window_unfilled == ZIP_WINDOW_SIZE) return;
  std::memset(zip_window.get() + zip_window_unfilled, 0,
              static_cast<std::size_t>(ZIP_WINDOW_SIZE - zip_window_unfilled));
  zip_window_unfilled = ZIP_WINDOW_SIZE;
}

// The batch loop: each batch is appended once it is complete, so a decode that
// stops keeps the whole batches before the one in progress.
void Inflater::zip_inflate_careful(std::vector<std::uint8_t>& output) {
  std::array<std::uint8_t, ZIP_CHUNK_SIZE> batch;
  for (;;) {
    const std::int32_t k = zip_inflate_chunk(batch.data(), ZIP_CHUNK_SIZE);
    if (k <= 0) break;
    output.insert(output.end(), batch.data(), batch.data() + k);
  }
}

// Copies the rest of a pending match, one window entry at a time; a source
// that is nearer than the length repeats the bytes this copy has just written.
void Inflater::zip_copy_pending(std::uint8_t* buffer, std::int32_t& n, std::int32_t size) {
  while (zip_copy_length > 0 && n < size) {
    const std::int32_t d = zip_window_pos & ZIP_WINDOW_MASK;
    const std::int32_t s = zip_copy_distance & ZIP_WINDOW_MASK;
    --zip_copy_length;
    zip_window_pos = d + 1;
    zip_copy_distance = s + 1;
    zip_window[d] = zip_window[s];
    buffer[n++] = zip_window[d];
  }
}

// BFINAL and BTYPE. The new block's tables are not installed yet.
void Inflater::zip_read_block_header() {
  zip_need_bits(1);
  if (zip_peek_bits(1) == 1) zip_last_block = true;
  zip_drop_bits(1);
  zip_need_bits(2);
  zip_block_type = static_cast<std::int32_t>(zip_peek_bits(2));
  zip_drop_bits(2);
  zip_lit_table = nullptr;
  zip_copy_length = 0;
}

std::int32_t Inflater::zip_inflate_chunk(std::uint8_t* buffer, std::int32_t size) {
  zip_fill_window();
  std::int32_t n = 0;
  while (n < size) {
    // Once the final block is complete no further bit is read.
    if (zip_last_block && zip_block_type == -1) return n;

    if (zip_copy_length > 0) {
      if (zip_block_type != 0) {
        zip_copy_pending(buffer, n, size);
      } else {
        while (zip_copy_length > 0 && n < size) buffer[n++] = zip_stored_byte();
        if (zip_copy_length == 0) zip_block_type = -1;
      }
      if (n == size) return n;
    }

    if (zip_block_type == -1) {
      if (zip_last_block) return n;
      zip_read_block_header();
    }

    std::int32_t k = -1;
    switch (zip_block_type) {
      case 0:
        k = zip_inflate_stored(buffer, n, size - n);
        break;
      case 1:
        k = zip_lit_table == nullptr ? zip_inflate_fixed(buffer, n, size - n)
                                     : zip_inflate_codes(buffer, n, size - n);
        break;
      case 2:
        k = zip_lit_table == nullptr ? zip_inflate_dynamic(buffer, n, size - n)
                                     : zip_inflate_codes(buffer, n, size - n);
        break;
      default:
        return -1;
    }
    if (k == -1) return -1;
    n += k;
  }
  return size;
}

}  // namespace tarrow
