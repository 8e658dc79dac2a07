// The single-threaded decode into a sink, in bounded pieces.
#include "inflate/parallel/serial.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "inflate/formats/public_status.h"
#include "inflate/formats/stream_wrappers.h"
#include "inflate/formats/wrappers.h"

namespace tarrow {

namespace {

// Output is decoded into a buffer of this size and handed on from there.
constexpr std::size_t kPieceSize = 256 * 1024;

// A failed stream's *in_used counts the bytes whose bits the whole-buffer
// decode had taken, which the streaming decode (that takes what it is given)
// does not tell: up to this much output, the whole-buffer decode is run again
// for it.
constexpr std::uint64_t kExactEndOutput = 16 * 1024 * 1024;
constexpr std::size_t kSpareRoom = 64 * 1024;

// Where the whole-buffer decode of the failed stream at in[start..size),
// which produces `produced` bytes, stops reading; streamed (the streaming
// decode's count) where that would take too much memory.
std::size_t failed_stream_end(Inflater& inflater, tarrow_format format, const std::uint8_t* in,
                              std::size_t size, std::size_t start, std::uint64_t produced,
                              std::size_t streamed) {
  std::size_t data = start;
  if (format == TARROW_GZIP) {
    std::size_t header = 0;
    if (read_gzip_header(in + start, size - start, header) != WrapperStatus::kOk) {
      return start + header;
    }
    data += header;
  } else if (format == TARROW_ZLIB) {
    ZlibHeader header;
    if (read_zlib_header(in + start, size - start, header) != WrapperStatus::kOk) {
      return start + std::min<std::size_t>(size - start, 2);
    }
    if (header.wants_dictionary) return start + header.size;
    data += header.size;
  }
  if (produced > kExactEndOutput) return streamed;
  // With room to spare, as the reference decode has: a buffer that ends
  // right after the bytes keeps the fast loop out, which reads ahead.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(produced) + kSpareRoom);
  const ZipIntoResult r =
      inflater.zip_inflate_into(in, size, data, out.data(), out.size(), nullptr, 0);
  // A stream cut in its trailer read all of it.
  return r.status == ZipIntoStatus::kFinished ? size : r.input_end;
}

tarrow_status from_wrapper(WrapperStatus s) {
  if (s == WrapperStatus::kTruncated) return TARROW_TRUNCATED;
  if (s == WrapperStatus::kBadChecksum) return TARROW_BAD_CHECKSUM;
  return TARROW_BAD_DATA;
}

// The header of the stream at in[start..size), read as the whole-buffer
// decode reads it: TARROW_OK, or its status with used set as it sets it.
tarrow_status check_header(tarrow_format format, const std::uint8_t* in, std::size_t size,
                           std::size_t start, std::size_t& used) {
  if (format == TARROW_GZIP) {
    std::size_t header = 0;
    const WrapperStatus s = read_gzip_header(in + start, size - start, header);
    used = header;
    return s == WrapperStatus::kOk ? TARROW_OK : from_wrapper(s);
  }
  if (format == TARROW_ZLIB) {
    ZlibHeader header;
    const WrapperStatus s = read_zlib_header(in + start, size - start, header);
    if (s != WrapperStatus::kOk) {
      used = std::min<std::size_t>(size - start, 2);
      return from_wrapper(s);
    }
    used = header.size;
    return header.wants_dictionary ? TARROW_NEED_DICTIONARY : TARROW_OK;
  }
  return format == TARROW_RAW ? TARROW_OK : TARROW_BAD_DATA;
}

// One stream from in[start..size); used counts its input.
tarrow_status decode_stream(Inflater& inflater, tarrow_format format, const std::uint8_t* in,
                            std::size_t size, std::size_t start, std::uint64_t& skip,
                            std::uint8_t* piece, SinkOutput& out, std::size_t& used) {
  const tarrow_status header = check_header(format, in, size, start, used);
  if (header != TARROW_OK) return header;
  WrappedStream stream;
  if (stream.begin(inflater, stream_format(format), nullptr, true) != StreamStatus::kOk) {
    return TARROW_NO_MEMORY;
  }
  std::size_t at = start;
  std::uint64_t produced_all = 0;
  for (;;) {
    std::size_t taken = 0;
    std::size_t produced = 0;
    const StreamStatus s = stream.step(in + at, size - at, taken, piece, kPieceSize, produced);
    at += taken;
    produced_all += produced;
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
      if (s == StreamStatus::kBadData || s == StreamStatus::kNeedDictionary) {
        used = failed_stream_end(inflater, format, in, size, start, produced_all, at) - start;
      }
      return public_status(s);
    }
    // All of the input taken and room left: the stream is cut short.
    if (at == size && produced < kPieceSize) {
      used = failed_stream_end(inflater, format, in, size, start, produced_all, size) - start;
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
