// The fast decode: blocks are decoded straight into the output vector, and
// blocks with codes through packed tables, by the fast loop while the input
// has room for its look-ahead, then entry by entry while each entry is certain
// not to take the careful path past the end of the input. Where that is not
// certain, or a new block starts near the end, the careful path takes over, in
// batches aligned as its own would be, so every "EOF" is raised where the
// careful path raises it. A decode that stops keeps what the careful path
// keeps: the whole 1,024-byte batches before the point of the stop.
#include <algorithm>
#include <cstring>

#include "inflate/fast/fast_decoder.h"
#include "inflate/fast/fast_table.h"
#include "inflate/engine/inflater.h"

namespace tarrow {

namespace {

// Beyond its capacity the output grows in steps that double from 1 KiB to
// 256 KiB, so a small decode clears little and a large one clears memory just
// before it is written, while it is still in the cache. Inside its capacity
// (a reused or reserved vector) it does not move, so it grows by 16 KiB at a
// time: the loop asks for room ahead of the last bytes, and a vector sized to
// the exact output would otherwise be cleared again by a whole step beyond it
// (110 KB for small.zz, on every decode).
constexpr std::size_t kOutputMinStep = std::size_t{1} << 10;
constexpr std::size_t kOutputMaxStep = std::size_t{1} << 18;
constexpr std::size_t kInsideStep = std::size_t{1} << 14;

// Output bytes the careful path keeps from a decode that stopped after
// `produced` bytes: the batches that were complete.
std::size_t whole_batches(std::size_t produced) {
  return produced - produced % ZIP_CHUNK_SIZE;
}

}  // namespace

void zip_grow_output(std::vector<std::uint8_t>& output, std::size_t produced, std::size_t need) {
  if (output.size() - produced >= need) return;
  const std::size_t least = produced + need;
  if (least <= output.capacity()) {
    output.resize(std::max(least, std::min(output.capacity(), output.size() + kInsideStep)));
    return;
  }
  const std::size_t step = std::clamp(output.size(), kOutputMinStep, kOutputMaxStep);
  output.resize(std::max(least, output.size() + step));
}

bool ZipOutput::room(std::size_t need) {
  if (capacity - produced >= need) return true;
  if (vector == nullptr) return false;
  zip_grow_output(*vector, produced, need);
  data = vector->data();
  capacity = vector->size();
  return true;
}

void Inflater::zip_inflate_fast(std::vector<std::uint8_t>& output) {
  if (!zip_fast) zip_fast.reset(new FastDecoder);
  ZipOutput out{&output, output.data(), output.size(), 0};
  bool tail = false;  // the careful path has taken over and keeps the window itself
  ZipEnd end = ZipEnd::kStopped;
  try {
    end = zip_fast_blocks(out, tail);
  } catch (...) {
    if (!tail) zip_end_window(out);
    output.resize(whole_batches(out.produced));
    throw;
  }
  if (!tail) zip_end_window(out);
  output.resize(end == ZipEnd::kFinished ? out.produced : whole_batches(out.produced));
}

// The window position that the careful path leaves after a decode. The bytes
// themselves are not copied in: no later decode reads them, each starts with
// a window that reads as zeros.
void Inflater::zip_end_window(const ZipOutput& out) {
  zip_window_pos =
      out.produced == 0 ? 0 : static_cast<std::int32_t>((out.produced - 1) & ZIP_WINDOW_MASK) + 1;
}

// Decodes blocks until the stream is finished, invalid data stops it, or a
// fixed buffer is full.
ZipEnd Inflater::zip_fast_blocks(ZipOutput& out, bool& tail) {
  // The code lengths of the current dynamic block, for the careful tables if
  // the careful path takes the block over.
  ZipCodeLengths lengths;
  std::int32_t nl = 0;
  std::int32_t nd = 0;
  for (;;) {
    if (zip_last_block && zip_block_type == -1) return ZipEnd::kFinished;
    if (zip_input_size - zip_input_pos < FAST_INPUT_SLACK) {
      tail = true;
      return zip_careful_rest(out);
    }

    zip_read_block_header();
    switch (zip_block_type) {
      case 0:
        if (!zip_fast_stored(out)) {
          tail = true;
          return zip_careful_rest(out);
        }
        continue;
      case 1:
        // The careful tables of the fixed code are built only if the careful
        // path takes the block over: it installs them, as for any fixed block
        // whose header it read, when it finds none current.
        zip_fast->use_fixed();
        break;
      case 2:
        if (!zip_fast_dynamic(lengths, nl, nd)) return ZipEnd::kStopped;
        break;
      default:
        return ZipEnd::kStopped;
    }

    // Matches that reach back before this decode's first byte read the
    // window as it stood before the decode, or zeros from a window never
    // written: a decode starts with the window either wholly filled or so.
    const FastHistory history{zip_window_unfilled == 0 ? nullptr : zip_window.get(),
                              zip_strict ? static_cast<std::size_t>(zip_history) : kAnyReach, 0};
    FastInput in{zip_input, zip_input_size, zip_input_pos, zip_bit_buf, zip_bit_count};
    const FastDecoder::Stop stop = zip_fast->decode(in, out, history);
    zip_input_pos = in.pos;
    zip_bit_buf = in.bit_buf;
    zip_bit_count = in.bit_count;
    switch (stop) {
      case FastDecoder::Stop::kEndOfBlock:
        zip_block_type = -1;
        break;
      case FastDecoder::Stop::kInvalid:
        return ZipEnd::kStopped;
      case FastDecoder::Stop::kCareful:
        // The block goes on with the careful tables of the same code.
        if (zip_block_type == 2) zip_build_dynamic(lengths, nl, nd);
        tail = true;
        return zip_careful_rest(out);
    }
  }
}

// A stored block's data is copied whole, straight from the input. The bit
// buffer is empty by then: after the skip to the byte boundary it holds 0, 8
// or 16 bits, and each of the 16-bit reads of LEN and NLEN takes it to 16 and
// back to 0. False when a fixed buffer has no room for all of it: what fits
// is copied, and the careful path goes on with the rest.
bool Inflater::zip_fast_stored(ZipOutput& out) {
  const std::int32_t n = zip_read_stored_length();
  const auto length = static_cast<std::size_t>(n);

  const bool fits = out.room(length);
  const std::size_t room = std::min(length, out.capacity - out.produced);
  const std::size_t k = std::min(room, zip_input_size - zip_input_pos);
  if (k > 0) std::memcpy(out.data + out.produced, zip_input + zip_input_pos, k);
  zip_input_pos += k;
  out.produced += k;

  if (k < room) {
    // The careful path counts the byte it could not read as taken.
    zip_copy_length = n - static_cast<std::int32_t>(k) - 1;
    zip_raise("EOF");
  }
  if (!fits) {
    zip_copy_length = n - static_cast<std::int32_t>(k);
    if (zip_copy_length > 0) return false;
  }
  zip_block_type = -1;
  return true;
}

// Reads a dynamic block header into lengths and makes its code current on the
// fast decoder; false when the careful path would reject the header.
bool Inflater::zip_fast_dynamic(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd) {
  lengths.fill(0);
  if (!zip_fast_code_lengths(lengths, nl, nd)) return false;
  return zip_fast->use_dynamic(lengths.data(), nl, nd, zip_input_size - zip_input_pos);
}

ZipEnd Inflater::zip_careful_rest(ZipOutput& out) {
  zip_sync_window(out);
  return out.vector != nullptr ? zip_careful_tail(out) : zip_careful_fixed(out);
}

// The careful batch loop over the rest of the stream, writing into the output
// vector. The first batch is short by what the careful path's batch in
// progress would already hold, so the batch boundaries fall where its would.
ZipEnd Inflater::zip_careful_tail(ZipOutput& out) {
  std::int32_t batch = ZIP_CHUNK_SIZE - static_cast<std::int32_t>(out.produced % ZIP_CHUNK_SIZE);
  for (;;) {
    out.room(static_cast<std::size_t>(batch));
    const std::int32_t k = zip_inflate_chunk(out.data + out.produced, batch);
    if (k <= 0) return k == 0 ? ZipEnd::kFinished : ZipEnd::kStopped;
    out.produced += static_cast<std::size_t>(k);
    batch = ZIP_CHUNK_SIZE;
  }
}

// Leaves the window as the careful path would: byte j of this decode at
// position j mod 32,768, positions not yet reached as they were, and
// zip_window_pos one past the last position written.
void Inflater::zip_sync_window(const ZipOutput& out) {
  const std::size_t produced = out.produced;
  const std::size_t first = produced > ZIP_WINDOW_SIZE ? produced - ZIP_WINDOW_SIZE : 0;
  // The positions of bytes first..produced-1 run up from first's position
  // and wrap at most once.
  const std::size_t at = first & ZIP_WINDOW_MASK;
  const std::size_t count = produced - first;
  const std::size_t before_wrap = std::min(count, ZIP_WINDOW_SIZE - at);
  if (count > 0) {
    std::memcpy(zip_window.get() + at, out.data + first, before_wrap);
    std::memcpy(zip_window.get(), out.data + first + before_wrap, count - before_wrap);
  }
  zip_window_pos =
      produced == 0 ? 0 : static_cast<std::int32_t>((produced - 1) & ZIP_WINDOW_MASK) + 1;
  // The positions written, 0 to count - 1 before any wrap, join those filled.
  zip_window_unfilled = std::max(zip_window_unfilled, static_cast<std::int32_t>(count));
}

}  // namespace tarrow
