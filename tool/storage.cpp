// Reservations for the byte vectors: capacity asked for once, backed by huge
// pages where the system has them. On Linux the reserved memory is only
// address space until it is written; each huge page is then faulted in once.
#include "tool/storage.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "inflate/engine/inflater.h"
#include "tool/memory.h"

using namespace tarrow;

namespace {

constexpr std::size_t kMaxExpansion = 1032;
// Room for the decoder's look-ahead: it grows its output in steps of up to
// 256 KiB ahead of the bytes it has written.
constexpr std::size_t kLookAhead = std::size_t{1} << 20;
// Output elements made before the decode. A file of up to kSmallFile bytes
// is not counted: it gets kSmallElements, a page, at less cost than a count
// (about 7 microseconds per KiB of input, more than the decode of so short a
// stream); each page more costs a fault of about 2.5 microseconds before the
// timer, and a stream that decodes to more grows within the reservation. Of
// a larger file a sample, the stream's first quarter but at most kSample
// bytes, is counted first. Where it decodes to more than kCountRatio times
// its size the whole output is counted exactly: a count costs about as much
// per input bit as the decode, so it is cheap beside the page faults of
// output that much larger than the input. Other streams get their own size,
// which a stream made by a compressor decodes to at least, and as much more
// as the sample expands, but at most kPresizeExtra more: a first part that
// expands more than the rest wastes no more memory than that.
constexpr std::size_t kSmallFile = std::size_t{2} << 10;
constexpr std::size_t kSmallElements = std::size_t{4} << 10;
constexpr std::size_t kSample = std::size_t{64} << 10;
constexpr std::size_t kCountRatio = 16;
constexpr std::size_t kPresizeExtra = std::size_t{6} << 20;
// Reservations smaller than this are not worth retrying: the vector's own
// growth is as good.
constexpr std::size_t kMinReservation = std::size_t{1} << 16;
// A refused reservation is narrowed down to the largest one granted within
// this many bytes.
constexpr std::size_t kSearchPrecision = std::size_t{1} << 20;
// What a refused reservation leaves free for the rest of the run: the
// decoders' windows and tables, the count's sample of the input and the error
// the decode may raise, well under 1 MiB together, and the allocator's own
// bookkeeping.
constexpr std::size_t kRunSpare = std::size_t{2} << 20;

bool try_reserve(std::vector<std::uint8_t>& bytes, std::size_t size) {
  try {
    bytes.reserve(size);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return false;
}

// Whether the system grants a reservation of size bytes now; nothing is kept.
bool grants(std::size_t size) {
  std::vector<std::uint8_t> probe;
  return try_reserve(probe, size);
}

// The largest reservation below `refused` that the system grants, within
// kSearchPrecision, or 0 when even kMinReservation is refused: halving finds
// one that is granted, and bisection the rest.
std::size_t largest_granted(std::size_t refused) {
  std::size_t granted = refused / 2;
  while (granted >= kMinReservation && !grants(granted)) {
    refused = granted;
    granted /= 2;
  }
  if (granted < kMinReservation) return 0;
  while (refused - granted > kSearchPrecision) {
    const std::size_t middle = granted + (refused - granted) / 2;
    (grants(middle) ? granted : refused) = middle;
  }
  return granted;
}

// Reserves size bytes, or when that is refused, nearly all of the largest
// reservation granted: only kRunSpare stays free for the rest of the run. The
// vector cannot grow past its capacity without holding its old and new
// storage at once, so under a memory limit the output fits only in storage
// taken whole at the start.
void reserve_granted(std::vector<std::uint8_t>& bytes, std::size_t size) {
  if (try_reserve(bytes, size)) return;
  const std::size_t granted = largest_granted(size);
  if (granted == 0) return;
  try_reserve(bytes, granted > 2 * kRunSpare ? granted - kRunSpare : granted / 2);
}

void advise(std::vector<std::uint8_t>& bytes) {
  if (bytes.capacity() > 0) platform::advise_huge_pages(bytes.data(), bytes.capacity());
}

}  // namespace

std::size_t output_bound(std::size_t input_size) {
  constexpr std::size_t max_input =
      (std::numeric_limits<std::size_t>::max() - kLookAhead) / kMaxExpansion;
  if (input_size > max_input) return std::numeric_limits<std::size_t>::max();
  return input_size * kMaxExpansion + kLookAhead;
}

void reserve_output(std::vector<std::uint8_t>& output, std::size_t input_size) {
  reserve_granted(output, std::min(output_bound(input_size), platform::memory_limit()));
  advise(output);
}

void reserve_input(std::vector<std::uint8_t>& input, std::uint64_t file_size) {
  if (file_size > std::numeric_limits<std::size_t>::max()) return;
  if (try_reserve(input, static_cast<std::size_t>(file_size))) advise(input);
}

// How many output elements to make before the decode of input.
std::size_t presize(const std::vector<std::uint8_t>& input) {
  const std::size_t n = input.size();
  if (n <= kSmallFile) return kSmallElements;
  const std::size_t sample_size = std::min(n / 4, kSample);
  const std::vector<std::uint8_t> sample(input.begin(), input.begin() + sample_size);
  const std::size_t sampled = Inflater().zip_count_output(sample, 0);
  if (sampled > sample_size * kCountRatio) return Inflater().zip_count_output(input, 0);
  const double expansion = static_cast<double>(sampled) / static_cast<double>(sample_size);
  const double extra = std::max(0.0, expansion - 1) * static_cast<double>(n);
  return n + static_cast<std::size_t>(std::min(extra, static_cast<double>(kPresizeExtra)));
}

void prepare_output(std::vector<std::uint8_t>& output, const std::vector<std::uint8_t>& input) {
  reserve_output(output, input.size());
  if (input.size() < 2 || zip_header_error(input[0], input[1]) != nullptr) return;
  std::size_t elements = 0;
  try {
    elements = std::min(presize(input), output.capacity());
  } catch (const std::bad_alloc&) {
    // Too little memory to count: the decode grows the vector as it goes.
  }
  // Within the capacity nothing is allocated: the zeros fault the pages in.
  output.resize(elements);
}
