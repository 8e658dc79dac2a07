// The parallel decode of one raw DEFLATE, zlib or gzip input held in memory:
// chunks decoded on worker threads from found block starts with an unknown
// window, checked and put in order on the calling thread, the decoded bytes
// handed to a sink in stream order. The single-threaded decode is the
// reference for every byte and status (docs/design.md, "The parallel
// decode").
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/tarrow.h"

namespace tarrow {

// What a decode did, for tests and tuning: its chunks, those whose worker
// found a start, those the in-order stage accepted, and the stretches it
// decoded itself from where the decode before really ended.
struct ParallelStats {
  std::size_t chunks = 0;
  std::size_t speculative = 0;
  std::size_t accepted = 0;
  std::size_t redone = 0;
  bool fell_back = false;  // the careful single-threaded decode finished it
};

struct ParallelOptions {
  unsigned threads = 0;            // 0: the processors this process may run on
  std::size_t chunk_size = 0;      // compressed bytes per chunk; 0: the default
  ParallelStats* stats = nullptr;  // filled in when given
};

// Decodes in[0..in_size) as tarrow_decompress_parallel does, with the
// options' threads and chunk size.
tarrow_status parallel_decompress(tarrow_format format, const std::uint8_t* in, std::size_t in_size,
                                  const ParallelOptions& options, tarrow_sink sink, void* user,
                                  std::size_t* in_used, std::uint64_t* out_size) noexcept;

}  // namespace tarrow
