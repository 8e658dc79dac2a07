// Helpers for the C interface's tests: zlib as compressor and as the reference
// inflate for each format, gzip members built field by field, and one call of
// tarrow_decompress with its results gathered.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "tarrow.h"
#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

// Failures print a status by its name.
void PrintTo(tarrow_status s, std::ostream* os);

namespace api_test {

using engine_test::Bytes;

const char* format_name(tarrow_format f);
// zlib's windowBits that choose the format: 15 zlib, -15 raw, 31 gzip.
int window_bits(tarrow_format f);

struct Compression {
  int level = 6;
  int strategy = 0;                   // Z_DEFAULT_STRATEGY
  const Bytes* dictionary = nullptr;  // deflateSetDictionary before the data
};
Bytes compress(const Bytes& data, tarrow_format f, const Compression& c = {});

// zlib's inflate on the whole input at once, with the format's windowBits.
struct Reference {
  int rc = 0;    // the last inflate return: Z_STREAM_END when it finished
  Bytes output;  // everything inflate produced, also before an error
  std::size_t in_used = 0;
  std::string message;  // zlib's msg after an error
};
// With verify false, zlib checks neither the trailer nor the gzip header CRC.
Reference reference_inflate(const Bytes& in, tarrow_format f, const Bytes& dictionary = {},
                            bool verify = true);

// The status that tarrow_decompress must give where zlib's inflate ended as
// z did, with `capacity` bytes of room.
tarrow_status expected_status(const Reference& z, std::size_t capacity);

// A decoder freed at the end of its scope.
struct DecoderFree {
  void operator()(tarrow_decoder* d) const { tarrow_decoder_free(d); }
};
using DecoderPtr = std::unique_ptr<tarrow_decoder, DecoderFree>;
DecoderPtr new_decoder();  // never null: an allocation failure fails the test

// One tarrow_decompress into a buffer of exactly `capacity` bytes, so that a
// write past it is caught by the sanitizers; output holds out[0..out_size).
struct Result {
  tarrow_status status = TARROW_OK;
  std::size_t in_used = 0;
  std::size_t out_size = 0;
  Bytes output;
};
Result decompress(tarrow_decoder* d, tarrow_format f, const Bytes& in, std::size_t capacity);
Result decompress_members(tarrow_decoder* d, const Bytes& in, std::size_t capacity);

// The fields of a gzip member's header; to_bytes writes them as RFC 1952 lays
// them out, with the header CRC (FHCRC) computed unless hcrc_wrong.
struct GzipHeader {
  std::uint8_t id1 = 0x1F;
  std::uint8_t id2 = 0x8B;
  std::uint8_t method = 8;
  std::uint8_t flags = 0;
  Bytes extra;          // written when FEXTRA is set
  std::string name;     // written with its zero when FNAME is set
  std::string comment;  // written with its zero when FCOMMENT is set
  bool hcrc_wrong = false;
  Bytes to_bytes() const;
};
inline constexpr std::uint8_t kFText = 0x01;
inline constexpr std::uint8_t kFHcrc = 0x02;
inline constexpr std::uint8_t kFExtra = 0x04;
inline constexpr std::uint8_t kFName = 0x08;
inline constexpr std::uint8_t kFComment = 0x10;

// header + raw DEFLATE of data + CRC-32 and ISIZE of data.
Bytes gzip_member(const GzipHeader& header, const Bytes& data);
// Raw DEFLATE data in the format's wrapping: a zlib header (78 9C) and
// Adler-32, or the gzip header and CRC-32 with ISIZE, both of `data`.
Bytes wrap(tarrow_format f, const Bytes& deflate_data, const Bytes& data,
           const GzipHeader& header = {});

Bytes concat(Bytes a, const Bytes& b);
Bytes prefix(const Bytes& b, std::size_t n);
using engine_test::first_difference;
bool starts_with(const Bytes& whole, const Bytes& part);

}  // namespace api_test
