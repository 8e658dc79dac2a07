// The engines: the Inflater exactly as the tarrow program calls it, and the
// three peer libraries, each decoding a whole stream in one call (libdeflate
// also without the trailer's checksum).
#include "bench/engines.h"

#define ZLIB_CONST
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "inflate/engine/inflater.h"
#include "tarrow.h"

using namespace tarrow;

namespace {

// The peers count in 32-bit units; larger buffers are refused, not truncated.
void check_fits_32_bits(std::size_t size) {
  if (size > UINT32_MAX) throw std::runtime_error("stream larger than 4 GiB");
}

// A fresh Inflater per decode, as the program makes one per run: its window
// allocation and fixed-table build are part of what is timed. The output
// vector is the caller's and keeps its capacity, so it is not reallocated.
class InflaterEngine final : public Engine {
 public:
  std::string name() const override { return "Inflater"; }
  bool peer() const override { return false; }
  void decode(const Bytes& input, Bytes& output) override {
    Inflater inflater;
    try {
      inflater.zip_inflate(input, 0, output);
    } catch (const std::exception* error) {
      const std::unique_ptr<const std::exception> owned(error);
      throw std::runtime_error(owned->what());
    }
  }
};

// The Inflater as a library caller who wants the data checked uses it: the
// decode above, then zip_check_trailer, whose pass over the output to compute
// its Adler-32 is timed with it. libdeflate's zlib decode checks the same.
class CheckedInflaterEngine final : public Engine {
 public:
  std::string name() const override { return "Inflater + check"; }
  bool peer() const override { return false; }
  void decode(const Bytes& input, Bytes& output) override {
    Inflater inflater;
    const ZipOutcome outcome = inflater.zip_try_inflate(input, 0, output);
    if (outcome.status != ZipStatus::finished) {
      throw std::runtime_error(outcome.status == ZipStatus::stopped ? "invalid data"
                                                                    : outcome.message);
    }
    if (inflater.zip_check_trailer(output) != ZipTrailer::matches) {
      throw std::runtime_error("the Adler-32 trailer does not match");
    }
  }
};

// inflateInit, one inflate call with Z_FINISH into the known-size buffer,
// inflateEnd: all three are timed.
class ZlibEngine final : public Engine {
 public:
  std::string name() const override { return "zlib"; }
  void decode(const Bytes& input, Bytes& output) override {
    check_fits_32_bits(input.size());
    check_fits_32_bits(output.size());
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t decoded = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END) {
      throw std::runtime_error("inflate returned " + std::to_string(status));
    }
    output.resize(decoded);
  }
};

// The decompressor is allocated once and reused, as its interface intends.
// The raw variant decodes the DEFLATE data after the two header bytes with
// libdeflate_deflate_decompress_ex, so it checks no Adler-32, as the Inflater
// checks none: it shows what the checksum costs the zlib call.
class LibdeflateEngine final : public Engine {
 public:
  explicit LibdeflateEngine(bool raw) : raw_(raw), decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) throw std::bad_alloc();
  }
  ~LibdeflateEngine() override { libdeflate_free_decompressor(decompressor_); }
  LibdeflateEngine(const LibdeflateEngine&) = delete;
  LibdeflateEngine& operator=(const LibdeflateEngine&) = delete;

  std::string name() const override { return raw_ ? "libdeflate-raw" : "libdeflate"; }
  void decode(const Bytes& input, Bytes& output) override {
    std::size_t decoded = 0;
    libdeflate_result result = LIBDEFLATE_BAD_DATA;
    if (!raw_) {
      result = libdeflate_zlib_decompress(decompressor_, input.data(), input.size(), output.data(),
                                          output.size(), &decoded);
    } else if (input.size() >= 2 && (input[1] & kPresetDictionary) == 0) {
      std::size_t used = 0;
      result = libdeflate_deflate_decompress_ex(decompressor_, input.data() + 2, input.size() - 2,
                                                output.data(), output.size(), &used, &decoded);
    }
    if (result != LIBDEFLATE_SUCCESS) {
      throw std::runtime_error(name() + " returned " + std::to_string(static_cast<int>(result)));
    }
    output.resize(decoded);
  }

 private:
  static constexpr std::uint8_t kPresetDictionary = 0x20;  // FDICT: the data starts later
  bool raw_;
  libdeflate_decompressor* decompressor_;
};

// The state (tens of KB) is allocated once; isal_inflate_init resets it for
// each decode. ISAL_ZLIB parses the zlib header and checks the Adler-32.
class IsalEngine final : public Engine {
 public:
  std::string name() const override { return "isa-l"; }
  void decode(const Bytes& input, Bytes& output) override {
    check_fits_32_bits(input.size());
    check_fits_32_bits(output.size());
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
    // The library reads through a non-const pointer but does not write input.
    state_->next_in = const_cast<std::uint8_t*>(input.data());
    state_->avail_in = static_cast<std::uint32_t>(input.size());
    state_->next_out = output.data();
    state_->avail_out = static_cast<std::uint32_t>(output.size());
    const int status = isal_inflate(state_.get());
    if (status != ISAL_DECOMP_OK || state_->block_state != ISAL_BLOCK_FINISH) {
      throw std::runtime_error("isal_inflate returned " + std::to_string(status) +
                               (status == ISAL_DECOMP_OK ? " before the end of the stream" : ""));
    }
    output.resize(state_->total_out);
  }

 private:
  std::unique_ptr<inflate_state> state_ = std::make_unique<inflate_state>();
};

// The zlib stream's DEFLATE data in a gzip member of its own: the same blocks
// between a 10-byte header and a trailer of the data's CRC-32 and size, so
// that gzip decodes are timed on the very data of the zlib ones. Made on an
// engine's first call for an input (the untimed check), then reused.
class GzipWrapped {
 public:
  const Bytes& of(const Bytes& input) {
    if (input.data() == source_ && input.size() == size_) return gzip_;
    if (input.size() < 6 || (input[1] & 0x20) != 0)
      throw std::runtime_error("not a plain zlib stream");
    const Bytes decoded = reference_decode(input);
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, decoded.data(), static_cast<uInt>(decoded.size())));
    const auto isize = static_cast<std::uint32_t>(decoded.size());
    gzip_ = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    gzip_.insert(gzip_.end(), input.begin() + 2, input.end() - 4);
    for (const std::uint32_t v : {crc, isize}) {
      for (int i = 0; i < 4; ++i) gzip_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    source_ = input.data();
    size_ = input.size();
    return gzip_;
  }

 private:
  const std::uint8_t* source_ = nullptr;
  std::size_t size_ = 0;
  Bytes gzip_;
};

// The library's C interface on a decoder made once, as its users call it:
// the zlib stream checked (tarrow), the same data as gzip, checked
// (tarrow-gzip), and its DEFLATE data alone (tarrow-raw), which should run
// as fast as the Inflater.
class TarrowEngine final : public Engine {
 public:
  explicit TarrowEngine(tarrow_format format) : format_(format), decoder_(tarrow_decoder_new()) {
    if (decoder_ == nullptr) throw std::bad_alloc();
  }
  ~TarrowEngine() override { tarrow_decoder_free(decoder_); }
  TarrowEngine(const TarrowEngine&) = delete;
  TarrowEngine& operator=(const TarrowEngine&) = delete;

  std::string name() const override {
    return format_ == TARROW_ZLIB   ? "tarrow"
           : format_ == TARROW_GZIP ? "tarrow-gzip"
                                    : "tarrow-raw";
  }
  bool peer() const override { return false; }
  void decode(const Bytes& input, Bytes& output) override {
    const std::uint8_t* data = input.data();
    std::size_t size = input.size();
    if (format_ == TARROW_GZIP) {
      const Bytes& gzip = gzip_.of(input);
      data = gzip.data();
      size = gzip.size();
    } else if (format_ == TARROW_RAW) {
      if (size < 2) throw std::runtime_error("no zlib header");
      data += 2;
      size -= 2;
    }
    std::size_t decoded = 0;
    const tarrow_status s = tarrow_decompress(decoder_, format_, data, size, output.data(),
                                              output.size(), nullptr, &decoded);
    if (s != TARROW_OK) throw std::runtime_error(name() + ": " + tarrow_status_text(s));
    output.resize(decoded);
  }

 private:
  tarrow_format format_;
  tarrow_decoder* decoder_;
  GzipWrapped gzip_;
};

// libdeflate's gzip decode of the same re-wrapped data, with the CRC-32 and
// size checked.
class LibdeflateGzipEngine final : public Engine {
 public:
  LibdeflateGzipEngine() : decompressor_(libdeflate_alloc_decompressor()) {
    if (decompressor_ == nullptr) throw std::bad_alloc();
  }
  ~LibdeflateGzipEngine() override { libdeflate_free_decompressor(decompressor_); }
  LibdeflateGzipEngine(const LibdeflateGzipEngine&) = delete;
  LibdeflateGzipEngine& operator=(const LibdeflateGzipEngine&) = delete;

  std::string name() const override { return "libdeflate-gzip"; }
  // Beside the library's gzip row only: the Inflater decodes no gzip.
  bool peer() const override { return false; }
  void decode(const Bytes& input, Bytes& output) override {
    const Bytes& gzip = gzip_.of(input);
    std::size_t decoded = 0;
    const libdeflate_result result = libdeflate_gzip_decompress(
        decompressor_, gzip.data(), gzip.size(), output.data(), output.size(), &decoded);
    if (result != LIBDEFLATE_SUCCESS) {
      throw std::runtime_error(name() + " returned " + std::to_string(static_cast<int>(result)));
    }
    output.resize(decoded);
  }

 private:
  libdeflate_decompressor* decompressor_;
  GzipWrapped gzip_;
};

// The ceiling no decoder can pass: a memcpy of the decoded bytes into the
// warm output buffer. It decodes each new input once with zlib, untimed (the
// first call on an input is the benchmark's check and warm-up), and copies
// from that.
class MemcpyEngine final : public Engine {
 public:
  std::string name() const override { return "memcpy"; }
  bool peer() const override { return false; }
  void decode(const Bytes& input, Bytes& output) override {
    if (input.data() != source_input_ || input.size() != source_size_) {
      decoded_ = reference_decode(input);
      source_input_ = input.data();
      source_size_ = input.size();
    }
    output.resize(decoded_.size());
    if (!decoded_.empty()) std::memcpy(output.data(), decoded_.data(), decoded_.size());
  }

 private:
  const std::uint8_t* source_input_ = nullptr;
  std::size_t source_size_ = 0;
  Bytes decoded_;
};

}  // namespace

std::vector<std::unique_ptr<Engine>> make_engines(bool library) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<InflaterEngine>());
  engines.push_back(std::make_unique<ZlibEngine>());
  engines.push_back(std::make_unique<LibdeflateEngine>(false));
  engines.push_back(std::make_unique<IsalEngine>());
  engines.push_back(std::make_unique<LibdeflateEngine>(true));
  engines.push_back(std::make_unique<CheckedInflaterEngine>());
  if (library) {
    engines.push_back(std::make_unique<TarrowEngine>(TARROW_ZLIB));
    engines.push_back(std::make_unique<TarrowEngine>(TARROW_GZIP));
    engines.push_back(std::make_unique<LibdeflateGzipEngine>());
    engines.push_back(std::make_unique<TarrowEngine>(TARROW_RAW));
  }
  engines.push_back(std::make_unique<MemcpyEngine>());
  return engines;
}

Bytes reference_decode(const Bytes& input) {
  check_fits_32_bits(input.size());
  constexpr std::size_t kFirstGuessFactor = 4;  // typical compression ratio
  constexpr std::size_t kMaxStep = 1u << 30;    // avail_out is 32 bits
  Bytes output(input.size() * kFirstGuessFactor + 1024);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("inflateInit failed");
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.total_out == output.size()) output.resize(output.size() * 2);
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min(output.size() - stream.total_out, kMaxStep));
    status = inflate(&stream, Z_NO_FLUSH);
  }
  output.resize(stream.total_out);
  const std::string reason = status == Z_BUF_ERROR   ? "truncated stream"
                             : stream.msg != nullptr ? stream.msg
                                                     : zError(status);
  inflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("zlib cannot decode it: " + reason);
  return output;
}
