// tarrow for C++: an owning decoder over the C interface of tarrow.h, with
// spans in and out, a decode into a growing vector, and a stream decoded in
// steps. Header-only, so the library's ABI stays the C one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "tarrow.h"

namespace tarrow {

enum class Format { raw = TARROW_RAW, zlib = TARROW_ZLIB, gzip = TARROW_GZIP };

// The statuses of tarrow.h, and output_limit: the decode into a vector would
// have grown it beyond the caller's maximum.
enum class Status {
  ok = TARROW_OK,
  bad_data = TARROW_BAD_DATA,
  truncated = TARROW_TRUNCATED,
  output_full = TARROW_OUTPUT_FULL,
  bad_checksum = TARROW_BAD_CHECKSUM,
  need_dictionary = TARROW_NEED_DICTIONARY,
  no_memory = TARROW_NO_MEMORY,
  more = TARROW_MORE,
  output_limit = 100,
};

inline const char* status_text(Status s) noexcept {
  if (s == Status::output_limit) return "output beyond the given limit";
  return tarrow_status_text(static_cast<tarrow_status>(s));
}

struct Result {
  Status status = Status::ok;
  std::size_t in_used = 0;   // as tarrow_decompress or tarrow_stream_step sets it
  std::size_t out_size = 0;  // bytes of output that hold decoded data
  explicit operator bool() const noexcept { return status == Status::ok; }
};

// Owns one tarrow_decoder; movable, not copyable. Used by one thread at a time.
class Decoder {
 public:
  // Throws std::bad_alloc when the decoder cannot be made.
  Decoder() : d_(tarrow_decoder_new()) {
    if (d_ == nullptr) throw std::bad_alloc();
  }
  ~Decoder() { tarrow_decoder_free(d_); }
  Decoder(Decoder&& other) noexcept : d_(other.d_) { other.d_ = nullptr; }
  Decoder& operator=(Decoder&& other) noexcept {
    if (this != &other) {
      tarrow_decoder_free(d_);
      d_ = other.d_;
      other.d_ = nullptr;
    }
    return *this;
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // One stream from the start of in into out, as tarrow_decompress.
  Result decompress(Format format, std::span<const std::uint8_t> in,
                    std::span<std::uint8_t> out) noexcept {
    Result r;
    r.status = static_cast<Status>(tarrow_decompress(d_, static_cast<tarrow_format>(format),
                                                     in.data(), in.size(), out.data(), out.size(),
                                                     &r.in_used, &r.out_size));
    return r;
  }

  // One stream into out, which is resized to the decoded size; it grows as
  // needed up to max_size bytes, beyond which the result is
  // Status::output_limit with out holding the first max_size bytes. On other
  // errors out holds the bytes decoded before the error. Throws
  // std::bad_alloc when the vector cannot grow.
  Result decompress(Format format, std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out,
                    std::size_t max_size) {
    std::size_t room = first_room(in.size(), max_size);
    for (;;) {
      out.resize(room);
      Result r = decompress(format, in, std::span<std::uint8_t>(out));
      if (r.status == Status::output_full && room < max_size) {
        room = room > max_size / 2 ? max_size : room * 2;
        continue;
      }
      if (r.status == Status::output_full) r.status = Status::output_limit;
      out.resize(r.out_size);
      return r;
    }
  }

  // Every gzip member in a row, as tarrow_decompress_gzip_members.
  Result decompress_gzip_members(std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out) noexcept {
    Result r;
    r.status = static_cast<Status>(tarrow_decompress_gzip_members(
        d_, in.data(), in.size(), out.data(), out.size(), &r.in_used, &r.out_size));
    return r;
  }

  // The preset dictionary for later decodes; an empty span removes it.
  Status set_dictionary(std::span<const std::uint8_t> dict) noexcept {
    return static_cast<Status>(tarrow_set_dictionary(d_, dict.data(), dict.size()));
  }

  void set_verify(bool verify) noexcept { tarrow_set_verify(d_, verify ? 1 : 0); }

  tarrow_decoder* get() const noexcept { return d_; }

 private:
  // Four times the input to begin with: most data compresses less than that.
  static std::size_t first_room(std::size_t in_size, std::size_t max_size) {
    const std::size_t guess = in_size > (SIZE_MAX >> 3) ? SIZE_MAX : in_size * 4 + 64;
    return guess < max_size ? guess : max_size;
  }

  tarrow_decoder* d_;
};

// One stream decoded in steps, as tarrow_stream_begin and tarrow_stream_step
// do, on a decoder of its own; movable, not copyable. Used by one thread at a
// time.
//
//   tarrow::Stream stream(tarrow::Format::gzip);
//   tarrow::Result r = stream.step(in, out);  // Status::more: the stream goes on
class Stream {
 public:
  // Begins a stream of the given format on a new decoder. Throws
  // std::bad_alloc when the decoder or its window cannot be allocated.
  explicit Stream(Format format) : Stream(Decoder(), format) {}

  // Begins a stream on the given decoder, with the dictionary and verify
  // setting it holds now. Throws std::bad_alloc as above.
  Stream(Decoder decoder, Format format) : decoder_(std::move(decoder)) {
    if (begin(format) != Status::ok) throw std::bad_alloc();
  }

  // The next piece of the stream from in into out, as tarrow_stream_step:
  // r.in_used bytes of in were taken (the next step takes the input after
  // them) and out[0..r.out_size) holds the next decoded bytes. Status::more
  // while the stream goes on: a step that took all of in without filling out
  // needs more input, and where there is none the stream is truncated.
  // Status::ok at its end; an error status is kept by the steps after it.
  Result step(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) noexcept {
    Result r;
    r.status = static_cast<Status>(tarrow_stream_step(
        decoder_.get(), in.data(), in.size(), &r.in_used, out.data(), out.size(), &r.out_size));
    return r;
  }

  // Ends the stream in progress and begins another of the given format, as
  // tarrow_stream_begin (without allocating, except as the steps may).
  // Status::ok, or Status::no_memory (also after a move from this stream).
  Status begin(Format format) noexcept {
    return static_cast<Status>(
        tarrow_stream_begin(decoder_.get(), static_cast<tarrow_format>(format)));
  }

  // The decoder, for the dictionary and verify setting of the next begin. A
  // decode on it (Decoder::decompress) ends the stream.
  Decoder& decoder() noexcept { return decoder_; }

 private:
  Decoder decoder_;
};

inline std::uint32_t adler32(std::span<const std::uint8_t> data, std::uint32_t adler = 1) noexcept {
  return tarrow_adler32(adler, data.data(), data.size());
}

inline std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0) noexcept {
  return tarrow_crc32(crc, data.data(), data.size());
}

}  // namespace tarrow
