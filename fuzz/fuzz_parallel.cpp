// fuzz-parallel: arbitrary bytes decoded by the parallel decode with tiny
// chunks on a thread count that the input chooses, against one
// single-threaded decode of the same bytes with room for all of its output
// (tarrow_decompress, or tarrow_decompress_gzip_members for gzip): the same
// status, input used and output size, and the same bytes handed to the sink.
// A sink that says stop is not called again, has been handed the start of
// that output, and the decode returns TARROW_OUTPUT_FULL with out_size the
// bytes of the calls it accepted. Any breach traps.
//
// Input: three control bytes, then the stream.
//   byte 0, bits 0-1: format (raw, zlib, gzip, raw); bits 2-4: 1 to 8 threads
//   byte 1: chunk size, 1 to 16 KiB in steps of 1 KiB (bits 0-3)
//   byte 2: 0, or the sink stops once it has taken byte 2 * 1021 bytes
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "inflate/parallel/parallel.h"
#include "tarrow.h"

namespace {

constexpr std::size_t kControlBytes = 3;
constexpr std::size_t kMaxInput = 16384;
// Room for the single-threaded decode: about 1,032 output bytes per input
// byte at most, so every input below kMaxInput fits.
constexpr std::size_t kRoom = kMaxInput * 1040;
constexpr std::size_t kChunkStep = 1024;
constexpr std::size_t kStopStep = 1021;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Sink {
  const std::uint8_t* want;  // the single-threaded output
  std::uint64_t want_size;
  std::uint64_t taken = 0;     // handed over, refused bytes too
  std::uint64_t accepted = 0;  // the bytes of the calls answered 0
  std::uint64_t stop_after = UINT64_MAX;
  bool stopped = false;
};

int compare_sink(void* user, const void* data, std::size_t size) {
  auto* sink = static_cast<Sink*>(user);
  check(!sink->stopped);
  check(size <= sink->want_size - sink->taken);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) check(bytes[i] == sink->want[sink->taken + i]);
  sink->taken += size;
  sink->stopped = sink->taken >= sink->stop_after;
  if (!sink->stopped) sink->accepted = sink->taken;
  return sink->stopped ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kControlBytes || size > kMaxInput + kControlBytes) return 0;
  static tarrow_decoder* const d = tarrow_decoder_new();
  static std::vector<std::uint8_t> whole(kRoom);
  const auto format = static_cast<tarrow_format>((data[0] & 3) % 3);
  tarrow::ParallelOptions options;
  options.threads = 1 + ((data[0] >> 2) & 7);
  options.chunk_size = kChunkStep * (1 + (data[1] & 15));
  const std::uint8_t* in = data + kControlBytes;
  const std::size_t in_size = size - kControlBytes;

  std::size_t want_used = 0;
  std::size_t want_size = 0;
  const tarrow_status want =
      format == TARROW_GZIP
          ? tarrow_decompress_gzip_members(d, in, in_size, whole.data(), whole.size(), &want_used,
                                           &want_size)
          : tarrow_decompress(d, format, in, in_size, whole.data(), whole.size(), &want_used,
                              &want_size);
  check(want != TARROW_OUTPUT_FULL);

  Sink sink{whole.data(), want_size};
  if (data[2] != 0) sink.stop_after = std::uint64_t{data[2]} * kStopStep;
  std::size_t used = SIZE_MAX;
  std::uint64_t out_size = UINT64_MAX;
  const tarrow_status got = tarrow::parallel_decompress(format, in, in_size, options,
                                                        compare_sink, &sink, &used, &out_size);
  check(out_size == sink.accepted);
  check(used <= in_size);
  if (sink.stopped) {  // the bytes it was handed were checked as they came
    check(got == TARROW_OUTPUT_FULL);
    return 0;
  }
  check(got == want);
  check(used == want_used);
  check(sink.taken == want_size);
  return 0;
}
