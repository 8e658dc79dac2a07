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

#include "inflate/inflater.h"

namespace {

// The output grows in steps that double from 1 KiB to 256 KiB, so a small
// decode clears little (the loop asks for room ahead of the last bytes, and a
// reused vector is cleared again only by the step beyond its size) and a
// large one clears memory just before it is written, while it is still in the
// cache.
constexpr std::size_t kOutputMinStep = std::size_t{1} << 10;
constexpr std::size_t kOutputMaxStep = std::size_t{1} << 18;

// A dynamic block's literal/length table gets entries for code pairs only
// where this much input is left: a stream shorter than that decodes faster
// without building them.
constexpr std::size_t kPairsInputMin = 2048;

// Output bytes the careful path keeps from a decode that stopped after
// `produced` bytes: the batches that were complete.
std::size_t whole_batches(std::size_t produced) {
  return produced - produced % ZIP_CHUNK_SIZE;
}

}  // namespace

void zip_grow_output(std::vector<std::uint8_t>& output, std::size_t produced, std::size_t need) {
  if (output.size() - produced >= need) return;
  const std::size_t step = std::clamp(output.size(), kOutputMinStep, kOutputMaxStep);
  output.resize(std::max(produced + need, output.size() + step));
}

void Inflater::zip_inflate_fast(std::vector<std::uint8_t>& output) {
  std::size_t produced = 0;
  bool tail = false;  // the careful path has taken over and keeps the window itself
  bool finished = false;
  try {
    finished = zip_fast_blocks(output, produced, tail);
  } catch (...) {
    if (!tail) zip_sync_window(output, produced);
    output.resize(whole_batches(produced));
    throw;
  }
  if (!tail) zip_sync_window(output, produced);
  output.resize(finished ? produced : whole_batches(produced));
}

// Decodes blocks until the stream is finished (true) or invalid data stops it
// (false).
bool Inflater::zip_fast_blocks(std::vector<std::uint8_t>& output, std::size_t& produced,
                               bool& tail) {
  for (;;) {
    if (zip_last_block && zip_block_type == -1) return true;
    if (zip_input_size - zip_input_pos < FAST_INPUT_SLACK) {
      tail = true;
      return zip_careful_tail(output, produced);
    }

    zip_read_block_header();
    const FastTables* tables = nullptr;
    switch (zip_block_type) {
      case 0:
        zip_fast_stored(output, produced);
        continue;
      case 1:
        tables = zip_fast_fixed_tables();
        break;
      case 2:
        tables = zip_fast_dynamic_tables();
        if (tables == nullptr) return false;
        break;
      default:
        return false;
    }

    switch (zip_fast_codes(*tables, output, produced)) {
      case FastStop::kEndOfBlock:
        zip_block_type = -1;
        break;
      case FastStop::kInvalid:
        return false;
      case FastStop::kTail:
      case FastStop::kCareful:
        // The block goes on with the careful tables of the same code.
        if (zip_block_type == 1) {
          zip_inflate_fixed(nullptr, 0, 0);
        } else {
          zip_build_dynamic(zip_fast_lengths, zip_fast_nl, zip_fast_nd);
        }
        tail = true;
        return zip_careful_tail(output, produced);
    }
  }
}

// A stored block's data is copied whole, straight from the input. The bit
// buffer is empty by then: after the skip to the byte boundary it holds 0, 8
// or 16 bits, and each of the 16-bit reads of LEN and NLEN takes it to 16 and
// back to 0.
void Inflater::zip_fast_stored(std::vector<std::uint8_t>& output, std::size_t& produced) {
  const std::int32_t n = zip_read_stored_length();

  zip_grow_output(output, produced, static_cast<std::size_t>(n));
  const std::size_t k = std::min(static_cast<std::size_t>(n), zip_input_size - zip_input_pos);
  if (k > 0) std::memcpy(output.data() + produced, zip_input + zip_input_pos, k);
  zip_input_pos += k;
  produced += k;

  if (k < static_cast<std::size_t>(n)) {
    // The careful path counts the byte it could not read as taken.
    zip_copy_length = n - static_cast<std::int32_t>(k) - 1;
    zip_raise("EOF");
  }
  zip_block_type = -1;
}

const FastTables* Inflater::zip_fast_fixed_tables() {
  zip_inflate_fixed(nullptr, 0, 0);
  if (!zip_fast_fixed) {
    ZipCodeLengths lengths{};
    for (std::int32_t i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    std::unique_ptr<FastTables> tables(new FastTables);
    tables->lit_longest =
        fast_build(tables->lit, FAST_LIT_BITS, lengths.data(), 288, true, true).longest;
    std::fill_n(lengths.begin(), 30, 5);
    tables->dist_longest =
        fast_build(tables->dist, FAST_DIST_BITS, lengths.data(), 30, false, false).longest;
    zip_fast_fixed = std::move(tables);
  }
  return zip_fast_fixed.get();
}

// Reads a dynamic block header and builds its packed tables; nullptr when the
// careful path would reject the header. The tests are the careful ones: the
// same code classes decide, on the same code lengths.
const FastTables* Inflater::zip_fast_dynamic_tables() {
  zip_fast_lengths.fill(0);
  if (!zip_fast_code_lengths(zip_fast_lengths, zip_fast_nl, zip_fast_nd)) return nullptr;
  // Every entry that a decode can reach is written by the build: no zeroing.
  if (!zip_fast_dynamic) zip_fast_dynamic.reset(new FastTables);
  FastTables& t = *zip_fast_dynamic;
  const bool pairs = zip_input_size - zip_input_pos >= kPairsInputMin;
  const FastCode lit =
      fast_build(t.lit, FAST_LIT_BITS, zip_fast_lengths.data(), zip_fast_nl, true, pairs);
  if (lit.status != HUF_COMPLETE) return nullptr;
  const FastCode dist = fast_build(t.dist, FAST_DIST_BITS, zip_fast_lengths.data() + zip_fast_nl,
                                   zip_fast_nd, false, false);
  t.lit_longest = lit.longest;
  t.dist_longest = dist.longest;
  if (dist.status == FAST_NO_CODES) return zip_fast_nl > 257 ? nullptr : &t;
  return dist.status == HUF_COMPLETE ? &t : nullptr;
}

// The careful batch loop over the rest of the stream, writing into the output
// vector. The first batch is short by what the careful path's batch in
// progress would already hold, so the batch boundaries fall where its would.
bool Inflater::zip_careful_tail(std::vector<std::uint8_t>& output, std::size_t& produced) {
  zip_sync_window(output, produced);
  std::int32_t batch = ZIP_CHUNK_SIZE - static_cast<std::int32_t>(produced % ZIP_CHUNK_SIZE);
  for (;;) {
    zip_grow_output(output, produced, static_cast<std::size_t>(batch));
    const std::int32_t k = zip_inflate_chunk(output.data() + produced, batch);
    if (k <= 0) return k == 0;
    produced += static_cast<std::size_t>(k);
    batch = ZIP_CHUNK_SIZE;
  }
}

// Leaves the window as the careful path would: byte j of this decode at
// position j mod 32,768, positions not yet reached as they were, and
// zip_window_pos one past the last position written.
void Inflater::zip_sync_window(const std::vector<std::uint8_t>& output, std::size_t produced) {
  const std::size_t first = produced > ZIP_WINDOW_SIZE ? produced - ZIP_WINDOW_SIZE : 0;
  // The positions of bytes first..produced-1 run up from first's position
  // and wrap at most once.
  const std::size_t at = first & ZIP_WINDOW_MASK;
  const std::size_t count = produced - first;
  const std::size_t before_wrap = std::min(count, ZIP_WINDOW_SIZE - at);
  if (count > 0) {
    std::memcpy(zip_window.get() + at, output.data() + first, before_wrap);
    std::memcpy(zip_window.get(), output.data() + first + before_wrap, count - before_wrap);
  }
  zip_window_pos =
      produced == 0 ? 0 : static_cast<std::int32_t>((produced - 1) & ZIP_WINDOW_MASK) + 1;
  // The positions written, 0 to count - 1 before any wrap, join those filled.
  zip_window_unfilled = std::max(zip_window_unfilled, static_cast<std::int32_t>(count));
}
