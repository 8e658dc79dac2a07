// The single-threaded decode into a sink, in bounded pieces.
#include "inflate/parallel/serial.h"

#include <algorithm>
#include <memory>
#include <new>

#include "inflate/formats/stream_wrappers.h"
#include "inflate/formats/wrappers.h"

namespace tarrow {

namespace {

// Output is decoded into a buffer of this size and handed on from there.
constexpr std::size_t kPieceSize = 256 * 1024;

tarrow_status from_stream(StreamStatus s) {
  switch (s) {
    case StreamStatus::kOk:
      return TARROW_OK;
    case StreamStatus::kMore:
      return TARROW_MORE;
    case StreamStatus::kBadChecksum:
      return TARROW_BAD_CHECKSUM;
    case StreamStatus::kNeedDictionary:
      return TARROW_NEED_DICTIONARY;
    case StreamStatus::kNoMemory:
      return TARROW_NO_MEMORY;
    case StreamStatus::kBadData:
      break;
  }
  return TARROW_BAD_DATA;
}

StreamFormat stream_format(tarrow_format format) {
  if (format == TARROW_ZLIB) return StreamFormat::kZlib;
  if (format == TARROW_GZIP) return StreamFormat::kGzip;
  return StreamFormat::kRaw;
}

// One stream from in[start..size); used counts its input.
tarrow_status decode_stream(Inflater& inflater, tarrow_format format, const std::uint8_t* in,
                            std::size_t size, std::size_t start, std::uint64_t& skip,
                            std::uint8_t* piece, SinkOutput& out, std::size_t& used) {
  WrappedStream stream;
  if (stream.begin(inflater, stream_format(format), nullptr, true) != StreamStatus::kOk) {
    return TARROW_NO_MEMORY;
  }
  std::size_t at = start;
  for (;;) {
    std::size_t taken = 0;
    std::size_t produced = 0;
    const StreamStatus s = stream.step(in + at, size - at, taken, piece, kPieceSize, produced);
    at += taken;
    std::size_t keep = 0;
    if (skip > 0) {
      keep = static_cast<std::size_t>(std::min<std::uint64_t>(skip, produced));
      skip -= keep;
    }
    if (!out.put(piece + keep, produced - keep)) {
      used = at - start;
      return TARROW_OUTPUT_FULL;
    }
    if (s != StreamStatus::kMore) {
      used = at - start;
      return from_stream(s);
    }
    // All of the input taken and room left: the stream is cut short.
    if (at == size && produced < kPieceSize) {
      used = size - start;
      return TARROW_TRUNCATED;
    }
  }
}

}  // namespace

tarrow_status serial_decompress(tarrow_format format, const std::uint8_t* in, std::size_t size,
                                std::size_t start, std::uint64_t skip, SinkOutput& out,
                                std::size_t& in_used) noexcept {
  in_used = start;
  try {
    auto inflater = std::make_unique<Inflater>();
    auto piece = std::make_unique<std::uint8_t[]>(kPieceSize);
    for (bool first = true;; first = false) {
      if (format == TARROW_GZIP && !first && !starts_gzip_member(in + in_used, size - in_used)) {
        return TARROW_OK;
      }
      std::size_t used = 0;
      const tarrow_status s =
          decode_stream(*inflater, format, in, size, in_used, skip, piece.get(), out, used);
      in_used += used;
      if (s != TARROW_OK || format != TARROW_GZIP) return s;
    }
  } catch (const std::bad_alloc&) {
    return TARROW_NO_MEMORY;
  }
}

}  // namespace tarrow
