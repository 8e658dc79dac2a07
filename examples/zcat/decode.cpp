#include "decode.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zcat {
namespace {

constexpr unsigned char kGzipMagic0 = 0x1F;
constexpr unsigned char kGzipMagic1 = 0x8B;
constexpr unsigned char kZlibDictionaryFlag = 0x20;  // FDICT in the zlib header's second byte

// A mapped input from this size on decodes on the threads -T asks for;
// below it, starting the threads costs more than they save.
constexpr std::size_t kParallelMinInput = std::size_t{1} << 20;
// Without -T, a mapped input from this size on decodes on all processors:
// below it one thread is about as fast (on 15 processors a 4 MB gzip file of
// text breaks even, one of 6.7 MB decodes 1.7 times as fast).
constexpr std::size_t kAutoParallelMinInput = std::size_t{8} << 20;

Outcome report(const Input& in, const char* what, Outcome outcome) {
  std::fprintf(stderr, "tarrow-zcat: %s: %s\n", in.name, what);
  return outcome;
}

Outcome read_failed(const Input& in) {
  return report(in, std::strerror(in.read_error), Outcome::error);
}

Outcome output_failed() {
  std::fprintf(stderr, "tarrow-zcat: standard output: %s\n", std::strerror(errno));
  return Outcome::output_failed;
}

// Writes, unless the files are only checked.
bool emit(const Options& options, const unsigned char* data, std::size_t n) {
  return options.test || write_out(data, n);
}

bool looks_zlib(const unsigned char* b) {
  return (b[0] & 0x0F) == 8 && (b[0] >> 4) <= 7 && (b[0] * 256u + b[1]) % 31 == 0;
}

// The format the first bytes show, if any. With -f a zlib header must not
// ask for a dictionary: this program has none to give, and text such as
// "hb" would otherwise pass for one.
bool detect(const Options& options, const Input& in, tarrow_format* format) {
  if (in.left() < 2) return false;
  const unsigned char* b = in.data + in.pos;
  if (b[0] == kGzipMagic0 && b[1] == kGzipMagic1) {
    *format = TARROW_GZIP;
    return true;
  }
  if (looks_zlib(b) && !(options.force && (b[1] & kZlibDictionaryFlag) != 0)) {
    *format = TARROW_ZLIB;
    return true;
  }
  return false;
}

// Another gzip member starts here. A lone first byte of the magic at the end
// is a member cut short, except with -f, where it is data passed through.
bool starts_member(const Options& options, tarrow_format format, const Input& in) {
  if (format != TARROW_GZIP || in.data[in.pos] != kGzipMagic0) return false;
  return in.left() >= 2 ? in.data[in.pos + 1] == kGzipMagic1 : !options.force;
}

// Decodes one stream from the input to standard output.
Outcome decode_stream(tarrow_decoder* d, const Options& options, tarrow_format format, Input& in) {
  if (tarrow_stream_begin(d, format) != TARROW_OK) {
    return report(in, tarrow_status_text(TARROW_NO_MEMORY), Outcome::error);
  }
  for (;;) {
    if (in.left() == 0) in.fill();
    if (in.failed) return read_failed(in);
    std::size_t used = 0;
    std::size_t got = 0;
    const tarrow_status s =
        tarrow_stream_step(d, in.data + in.pos, in.left(), &used, out_buf, kBufferSize, &got);
    in.pos += used;
    in.release();
    if (!emit(options, out_buf, got)) return output_failed();
    if (s == TARROW_OK) return Outcome::ok;
    if (s != TARROW_MORE) return report(in, tarrow_status_text(s), Outcome::error);
    // The step wanted more input, and there is none.
    if (in.left() == 0 && in.eof && got < kBufferSize) {
      return report(in, tarrow_status_text(TARROW_TRUNCATED), Outcome::error);
    }
  }
}

// The parallel decode's sink: writes each piece as it comes, in order.
struct Sink {
  const Options* options;
  int write_error = 0;  // errno of a write that failed, which stopped the decode
};

extern "C" int write_piece(void* user, const void* data, std::size_t size) {
  Sink* sink = static_cast<Sink*>(user);
  if (emit(*sink->options, static_cast<const unsigned char*>(data), size)) return 0;
  sink->write_error = errno != 0 ? errno : EIO;
  return 1;
}

// The parallel decode takes a lone first byte of the magic at the end for
// a member cut short, as decode_file does without -f; with -f, where that
// byte is data, such an input keeps to the one-thread decode.
bool fits_parallel(const Options& options, tarrow_format format, const Input& in) {
  const std::size_t least = options.threads_given ? kParallelMinInput : kAutoParallelMinInput;
  if (options.threads == 1 || !in.mapped || in.left() < least) return false;
  return !(options.force && format == TARROW_GZIP && in.data[in.len - 1] == kGzipMagic0);
}

// Decodes the stream at in.pos (for gzip, all the members in a row) on
// several threads: the same bytes and status as decode_stream's, member
// after member. If the threads cannot be had before anything is written,
// the one-thread decode takes over.
Outcome decode_parallel(tarrow_decoder* d, const Options& options, tarrow_format format,
                        Input& in) {
  Sink sink{&options};
  std::size_t used = 0;
  std::uint64_t size = 0;
  const tarrow_status s = tarrow_decompress_parallel(
      format, in.data + in.pos, in.left(), options.threads, write_piece, &sink, &used, &size);
  if (s == TARROW_NO_MEMORY && size == 0) return decode_stream(d, options, format, in);
  in.pos += used;
  in.release();
  if (sink.write_error != 0) {
    errno = sink.write_error;
    return output_failed();
  }
  if (s != TARROW_OK) return report(in, tarrow_status_text(s), Outcome::error);
  return Outcome::ok;
}

// Writes the rest of the input as it is.
Outcome pass_through(const Options& options, Input& in) {
  for (;;) {
    if (!emit(options, in.data + in.pos, in.left())) return output_failed();
    in.pos = in.len;
    in.release();
    if (in.eof) break;
    in.fill();
  }
  return in.failed ? read_failed(in) : Outcome::ok;
}

// After the last stream: zeros up to the end are padding (as tape blocks
// leave) and pass silently; anything else is garbage, ignored with a
// warning; with -f it is data, passed through.
Outcome after_last_stream(const Options& options, Input& in) {
  if (options.force) return pass_through(options, in);
  bool zeros = true;
  for (;;) {
    for (std::size_t i = in.pos; i < in.len && zeros; ++i) zeros = in.data[i] == 0;
    in.pos = in.len;
    in.release();
    if (!zeros || in.eof) break;
    in.fill();
  }
  if (in.failed) return read_failed(in);
  if (!zeros) return report(in, "decompression OK, trailing garbage ignored", Outcome::warning);
  return Outcome::ok;
}

}  // namespace

Outcome decode_file(tarrow_decoder* d, const Options& options, Input& in) {
  in.want(2);
  if (in.failed) return read_failed(in);
  tarrow_format format = options.format;
  if (!options.format_given && !detect(options, in, &format)) {
    if (options.force) return pass_through(options, in);
    // Nothing at all, or a lone first byte of the magic: a member cut short.
    if (in.left() == 0 || (in.left() == 1 && in.data[in.pos] == kGzipMagic0)) {
      return report(in, tarrow_status_text(TARROW_TRUNCATED), Outcome::error);
    }
    return report(in, "not in gzip or zlib format", Outcome::error);
  }
  for (bool first = true;; first = false) {
    const Outcome s = first && fits_parallel(options, format, in)
                          ? decode_parallel(d, options, format, in)
                          : decode_stream(d, options, format, in);
    if (s != Outcome::ok) return s;
    in.want(2);
    if (in.failed) return read_failed(in);
    if (in.left() == 0) return Outcome::ok;
    if (!starts_member(options, format, in)) return after_last_stream(options, in);
  }
}

}  // namespace zcat
