// The decode into a caller's buffer, for the library's C interface: raw
// DEFLATE data into a buffer of fixed capacity, on the same fast and careful
// paths as zip_inflate, with zlib's answers at the edges. A match may not
// reach before the stream's first byte or its preset dictionary, a code
// lookup may look past the end of the input, and every byte decoded before
// an error counts.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string_view>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/fast/fast_decoder.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

ZipIntoResult Inflater::zip_inflate_into(const std::uint8_t* input, std::size_t size,
                                         std::size_t start, std::uint8_t* out, std::size_t capacity,
                                         const std::uint8_t* history, std::size_t history_size,
                                         ZipChecksum* checksum) noexcept {
  ZipOutput output{nullptr, out, capacity, 0, checksum};
  try {
    if (!zip_window) zip_window.reset(new std::uint8_t[ZIP_WINDOW_SIZE]);
    if (!zip_fast) zip_fast.reset(new FastDecoder);
  } catch (const std::bad_alloc&) {
    return {ZipIntoStatus::kNoMemory, 0, start};
  }
  zip_start_input(input, size, start);
  zip_strict = true;
  zip_soft_end = true;
  zip_use_history(history, std::min<std::size_t>(history_size, ZIP_WINDOW_SIZE));
  ZipIntoResult result = zip_decode_into(output);
  result.produced = output.produced;
  output.catch_up();
  // Whole bytes that the bit buffer holds were not used.
  result.input_end = zip_input_pos - static_cast<std::size_t>(zip_bit_count - zip_pad_bits) / 8;
  zip_finished = result.status == ZipIntoStatus::kFinished;
  return result;
}

void ZipChecksum::add(const std::uint8_t* data, std::size_t size) {
  value = kind == Kind::kAdler32 ? zip_adler32(data, size, value) : zip_crc32(data, size, value);
}

// Puts the history's bytes where the window holds the bytes just before the
// stream's first: history[i] at position i - size, modulo the window size.
// The rest of the window is never read: no match may reach it.
void Inflater::zip_use_history(const std::uint8_t* history, std::size_t size) {
  zip_history = size;
  if (size > 0) std::memcpy(zip_window.get() + (ZIP_WINDOW_SIZE - size), history, size);
  // Nothing is filled in with zeros; a fast decode reads the window only
  // where there is history.
  zip_window_unfilled = size > 0 ? ZIP_WINDOW_SIZE : 0;
}

ZipIntoResult Inflater::zip_decode_into(ZipOutput& out) {
  try {
    bool tail = false;
    switch (zip_fast_blocks(out, tail)) {
      case ZipEnd::kFinished:
        return {ZipIntoStatus::kFinished};
      case ZipEnd::kFull:
        return {ZipIntoStatus::kOutputFull};
      case ZipEnd::kStopped:
        return {ZipIntoStatus::kInvalid};
    }
  } catch (const std::exception* error) {
    const std::unique_ptr<const std::exception> owned(error);
    if (std::string_view(owned->what()) == "EOF") return {ZipIntoStatus::kTruncated};
    return {ZipIntoStatus::kInvalid};
  } catch (const std::bad_alloc&) {
    return {ZipIntoStatus::kNoMemory};
  }
  return {ZipIntoStatus::kInvalid};
}

// The careful batch loop into a fixed buffer, to its end.
ZipEnd Inflater::zip_careful_fixed(ZipOutput& out) {
  // A careful step's window must hold what the fast path decoded; from here
  // on no fast loop runs, so the window is wholly the careful path's.
  zip_window_unfilled = ZIP_WINDOW_SIZE;
  for (;;) {
    const std::size_t room = out.capacity - out.produced;
    if (room == 0) return zip_careful_probe(out);
    const auto batch = static_cast<std::int32_t>(std::min<std::size_t>(room, ZIP_CHUNK_SIZE));
    const std::int32_t k = zip_careful_batch(out, out.data + out.produced, batch);
    if (k <= 0) return k == 0 ? ZipEnd::kFinished : ZipEnd::kStopped;
  }
}

// Whether a full buffer ends the stream: one more byte is decoded into a
// scratch byte. A byte there, even one before an error, means more output.
ZipEnd Inflater::zip_careful_probe(ZipOutput& out) {
  const std::size_t full = out.produced;
  std::uint8_t scratch = 0;
  std::int32_t k = 0;
  try {
    k = zip_careful_batch(out, &scratch, 1);
  } catch (...) {
    if (out.produced == full) throw;
  }
  const bool more = out.produced > full;
  out.produced = full;
  if (more) return ZipEnd::kFull;
  return k == 0 ? ZipEnd::kFinished : ZipEnd::kStopped;
}

// One zip_inflate_chunk call, with the reach of its matches set and its bytes
// counted in out.produced, also those it placed before invalid data or an
// error: each of them went to the window too, so the window position tells.
std::int32_t Inflater::zip_careful_batch(ZipOutput& out, std::uint8_t* buffer, std::int32_t size) {
  zip_reach = zip_history + out.produced;
  const std::int32_t before = zip_window_pos & ZIP_WINDOW_MASK;
  const auto placed = [&] {
    return static_cast<std::size_t>(((zip_window_pos & ZIP_WINDOW_MASK) - before) &
                                    ZIP_WINDOW_MASK);
  };
  std::int32_t k = 0;
  try {
    k = zip_inflate_chunk(buffer, size);
  } catch (...) {
    out.produced += placed();
    throw;
  }
  out.produced += k >= 0 ? static_cast<std::size_t>(k) : placed();
  return k;
}

}  // namespace tarrow
