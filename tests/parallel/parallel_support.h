// Helpers for the parallel decode's tests: the single-threaded decode of the C
// interface with room for any output, the parallel decode into a growing
// buffer, and a comparison of the two that names what differs.
#pragma once

#include <cstdint>
#include <string>

#include "inflate/parallel/parallel.h"
#include "tests/api/api_support.h"

namespace parallel_test {

using api_test::Bytes;

// What a decode gave: its status, counters and the bytes it wrote.
struct Outcome {
  tarrow_status status = TARROW_OK;
  std::size_t in_used = 0;
  std::uint64_t out_size = 0;
  Bytes output;
};

// tarrow_decompress (raw, zlib) or tarrow_decompress_gzip_members (gzip),
// with the buffer grown until the output fits.
Outcome single_decode(tarrow_format f, const Bytes& in);

// How the parallel decode is run: threads and chunk size as ParallelOptions
// takes them (0: its default).
struct Setting {
  unsigned threads = 0;
  std::size_t chunk_size = 0;
};
std::string setting_name(const Setting& s);

// The sink's side of a run: the bytes it was handed and how it answered.
struct SinkLog {
  std::uint64_t stop_after = UINT64_MAX;  // say stop once this many bytes arrived
  Bytes output;                           // every byte handed over, refused ones too
  std::uint64_t accepted = 0;             // the bytes of the calls answered 0
  std::size_t calls_after_stop = 0;
  bool stopped = false;
};

// parallel_decompress with the setting; output is what the sink took, and
// stats, when given, what the decode did.
Outcome parallel_decode(tarrow_format f, const Bytes& in, const Setting& s,
                        SinkLog* log = nullptr, tarrow::ParallelStats* stats = nullptr);
// The same through the public tarrow_decompress_parallel.
Outcome public_parallel_decode(tarrow_format f, const Bytes& in, unsigned threads);

// Empty when the outcomes agree on status, counters and bytes, else what
// differs (and where the bytes first do).
std::string difference(const Outcome& got, const Outcome& want);

}  // namespace parallel_test
