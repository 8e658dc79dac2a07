// The streaming decode of one raw DEFLATE, zlib or gzip stream: the zlib and
// gzip headers and trailers read a byte at a time as they arrive, around the
// DEFLATE steps of ZipStream, with the checksums kept over the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/formats/stream.h"

namespace tarrow {

enum class StreamFormat { kRaw, kZlib, kGzip };

enum class StreamStatus { kOk, kMore, kBadData, kBadChecksum, kNeedDictionary, kNoMemory };

// The preset dictionary: its last ZIP_WINDOW_SIZE bytes and the Adler-32 of
// all of it. Used by raw DEFLATE, and by zlib where the header names it.
struct StreamDictionary {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t id = 0;
};

class WrappedStream {
 public:
  // Starts a stream of format on inflater; dictionary may be nullptr. The
  // dictionary's bytes are copied before this returns. kNoMemory or kOk.
  StreamStatus begin(Inflater& inflater, StreamFormat format, const StreamDictionary* dictionary,
                     bool verify) noexcept;

  // Decodes what in[0..in_size) and the room of out[0..capacity) allow, as
  // tarrow_stream_step. An error is final: every step after it returns it.
  StreamStatus step(const std::uint8_t* in, std::size_t in_size, std::size_t& in_used,
                    std::uint8_t* out, std::size_t capacity, std::size_t& out_size) noexcept;

  // Ends the stream in progress (a whole-buffer decode is using the Inflater).
  void end() { phase_ = Phase::kNone; }

 private:
  enum class Phase { kNone, kHeader, kData, kTrailer, kEnd };
  // Where in a gzip header the next byte belongs.
  enum class GzipField { kFixed, kExtraLength, kExtra, kName, kComment, kHeaderCrc };

  StreamStatus header(const std::uint8_t* in, std::size_t size, std::size_t& used);
  StreamStatus zlib_byte(std::uint8_t b);
  StreamStatus gzip_byte(std::uint8_t b);
  void gzip_next_field();
  StreamStatus start_data();
  StreamStatus data(const std::uint8_t* in, std::size_t size, std::size_t& used, std::uint8_t* out,
                    std::size_t capacity, std::size_t& out_size);
  StreamStatus trailer(const std::uint8_t* in, std::size_t size, std::size_t& used);
  StreamStatus check_trailer() const;
  StreamStatus fail(StreamStatus s) {
    phase_ = Phase::kEnd;
    final_ = s;
    return s;
  }

  ZipStream deflate_;
  Inflater* inflater_ = nullptr;
  StreamFormat format_ = StreamFormat::kRaw;
  Phase phase_ = Phase::kNone;
  StreamStatus final_ = StreamStatus::kOk;  // what every step returns after the end
  bool verify_ = true;
  bool has_dictionary_ = false;
  std::uint32_t dictionary_id_ = 0;

  // The header read so far: its bytes counted, the gzip flags, the field in
  // progress, and the bytes of that field still to come.
  std::size_t header_count_ = 0;
  std::uint8_t flags_ = 0;
  GzipField field_ = GzipField::kFixed;
  std::size_t field_left_ = 0;
  std::uint32_t field_value_ = 0;
  std::uint32_t header_crc_ = 0;  // CRC-32 of the gzip header before FHCRC's field

  // The checksum of the output so far and its size modulo 2^32 (ISIZE).
  std::uint32_t check_ = 0;
  std::uint32_t size_ = 0;
  std::uint8_t trailer_[8] = {};
  std::size_t trailer_count_ = 0;
};

}  // namespace tarrow
