// The single-threaded decode into a sink: the streaming decode of the
// engine, whose bytes and statuses are those of tarrow_decompress. Small
// inputs take it whole; the parallel decode takes it from the start of the
// member (or stream) where anything unusual happened, skipping the bytes it
// had already handed on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "include/tarrow.h"

namespace tarrow {

// Hands bytes to the caller's sink and counts them.
struct SinkOutput {
  tarrow_sink sink;
  void* user;
  std::uint64_t delivered = 0;
  bool refused = false;

  // false once the sink has asked to stop.
  bool put(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return true;
    if (refused || sink(user, data, size) != 0) {
      refused = true;
      return false;
    }
    delivered += size;
    return true;
  }
};

// Decodes from in[start..size), where a member (gzip, followed by the
// members after it) or the stream (raw, zlib: start 0) begins, withholding
// the first skip bytes decoded. *in_used is counted from in.
tarrow_status serial_decompress(tarrow_format format, const std::uint8_t* in, std::size_t size,
                                std::size_t start, std::uint64_t skip, SinkOutput& out,
                                std::size_t& in_used) noexcept;

}  // namespace tarrow
