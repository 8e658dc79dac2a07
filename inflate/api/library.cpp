// The library's C interface (tarrow.h): the decoder object, the three formats
// with their checksums, preset dictionaries, members in a row, and the
// streaming decode.
#include <algorithm>
#include <new>
#include <vector>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/engine/inflater.h"
#include "inflate/fast/fast_decoder.h"
#include "inflate/formats/public_status.h"
#include "inflate/formats/stream_wrappers.h"
#include "inflate/formats/wrappers.h"
#include "tarrow.h"

struct tarrow_decoder {
  tarrow::Inflater inflater;
  // The preset dictionary's last ZIP_WINDOW_SIZE bytes, and the Adler-32 of
  // all of it, which a zlib header names.
  std::vector<std::uint8_t> dictionary;
  std::uint32_t dictionary_id = 0;
  bool has_dictionary = false;
  bool verify = true;
  // The stream of tarrow_stream_begin and tarrow_stream_step.
  tarrow::WrappedStream stream;
};

namespace {

using tarrow::WrapperStatus;
using tarrow::ZipIntoStatus;

// Where a decode got to, whatever its status.
struct Progress {
  std::size_t in_used = 0;
  std::size_t out_size = 0;
};

tarrow_status from_wrapper(WrapperStatus s) {
  switch (s) {
    case WrapperStatus::kOk:
      return TARROW_OK;
    case WrapperStatus::kTruncated:
      return TARROW_TRUNCATED;
    case WrapperStatus::kBadChecksum:
      return TARROW_BAD_CHECKSUM;
    case WrapperStatus::kBadData:
      break;
  }
  return TARROW_BAD_DATA;
}

tarrow_status from_into(ZipIntoStatus s) {
  switch (s) {
    case ZipIntoStatus::kFinished:
      return TARROW_OK;
    case ZipIntoStatus::kTruncated:
      return TARROW_TRUNCATED;
    case ZipIntoStatus::kOutputFull:
      return TARROW_OUTPUT_FULL;
    case ZipIntoStatus::kNoMemory:
      return TARROW_NO_MEMORY;
    case ZipIntoStatus::kInvalid:
      break;
  }
  return TARROW_BAD_DATA;
}

// The DEFLATE data from in[start..size) into out; p.in_used ends up after the
// final block.
// With checksum, the checksum of the output is taken as it is decoded.
tarrow_status inflate_deflate(tarrow_decoder* d, const std::uint8_t* in, std::size_t size,
                              std::size_t start, std::uint8_t* out, std::size_t capacity,
                              bool with_dictionary, Progress& p,
                              tarrow::ZipChecksum* checksum = nullptr) {
  const std::uint8_t* history = with_dictionary ? d->dictionary.data() : nullptr;
  const std::size_t history_size = with_dictionary ? d->dictionary.size() : 0;
  const tarrow::ZipIntoResult r =
      d->inflater.zip_inflate_into(in, size, start, out, capacity, history, history_size, checksum);
  p.in_used = r.input_end;
  p.out_size = r.produced;
  return from_into(r.status);
}

tarrow_status decode_zlib(tarrow_decoder* d, const std::uint8_t* in, std::size_t size,
                          std::uint8_t* out, std::size_t capacity, Progress& p) {
  tarrow::ZlibHeader header;
  const WrapperStatus hs = tarrow::read_zlib_header(in, size, header);
  if (hs != WrapperStatus::kOk) {
    p.in_used = std::min<std::size_t>(size, 2);
    return from_wrapper(hs);
  }
  if (header.wants_dictionary && (!d->has_dictionary || d->dictionary_id != header.dictionary_id)) {
    p.in_used = header.size;
    return TARROW_NEED_DICTIONARY;
  }
  tarrow::ZipChecksum adler{tarrow::ZipChecksum::Kind::kAdler32, 1};
  const tarrow_status s = inflate_deflate(d, in, size, header.size, out, capacity,
                                          header.wants_dictionary, p, d->verify ? &adler : nullptr);
  if (s != TARROW_OK) return s;
  if (size - p.in_used < tarrow::kZlibTrailerSize) {
    p.in_used = size;
    return TARROW_TRUNCATED;
  }
  const std::uint32_t stored = tarrow::load_be32(in + p.in_used);
  p.in_used += tarrow::kZlibTrailerSize;
  if (d->verify && adler.value != stored) return TARROW_BAD_CHECKSUM;
  return TARROW_OK;
}

tarrow_status decode_gzip(tarrow_decoder* d, const std::uint8_t* in, std::size_t size,
                          std::uint8_t* out, std::size_t capacity, Progress& p) {
  std::size_t header_size = 0;
  const WrapperStatus hs = tarrow::read_gzip_header(in, size, header_size);
  if (hs != WrapperStatus::kOk) {
    p.in_used = header_size;
    return from_wrapper(hs);
  }
  tarrow::ZipChecksum crc{tarrow::ZipChecksum::Kind::kCrc32, 0};
  const tarrow_status s = inflate_deflate(d, in, size, header_size, out, capacity, false, p,
                                          d->verify ? &crc : nullptr);
  if (s != TARROW_OK) return s;
  if (size - p.in_used < tarrow::kGzipTrailerSize) {
    p.in_used = size;
    return TARROW_TRUNCATED;
  }
  const std::uint32_t stored_crc = tarrow::load_le32(in + p.in_used);
  const std::uint32_t isize = tarrow::load_le32(in + p.in_used + 4);
  p.in_used += tarrow::kGzipTrailerSize;
  if (d->verify && (crc.value != stored_crc || static_cast<std::uint32_t>(p.out_size) != isize)) {
    return TARROW_BAD_CHECKSUM;
  }
  return TARROW_OK;
}

tarrow_status decode_one(tarrow_decoder* d, tarrow_format format, const std::uint8_t* in,
                         std::size_t size, std::uint8_t* out, std::size_t capacity, Progress& p) {
  switch (format) {
    case TARROW_RAW:
      return inflate_deflate(d, in, size, 0, out, capacity, d->has_dictionary, p);
    case TARROW_ZLIB:
      return decode_zlib(d, in, size, out, capacity, p);
    case TARROW_GZIP:
      return decode_gzip(d, in, size, out, capacity, p);
  }
  return TARROW_BAD_DATA;
}

void report(const Progress& p, std::size_t* in_used, std::size_t* out_size) {
  if (in_used != nullptr) *in_used = p.in_used;
  if (out_size != nullptr) *out_size = p.out_size;
}

}  // namespace

extern "C" {

tarrow_decoder* tarrow_decoder_new(void) {
  return new (std::nothrow) tarrow_decoder;
}

void tarrow_decoder_free(tarrow_decoder* d) {
  delete d;
}

tarrow_status tarrow_decompress(tarrow_decoder* d, tarrow_format format, const void* in,
                                size_t in_size, void* out, size_t out_capacity, size_t* in_used,
                                size_t* out_size) {
  Progress p;
  if (d != nullptr) d->stream.end();
  const tarrow_status s = d == nullptr
                              ? TARROW_NO_MEMORY
                              : decode_one(d, format, static_cast<const std::uint8_t*>(in), in_size,
                                           static_cast<std::uint8_t*>(out), out_capacity, p);
  report(p, in_used, out_size);
  return s;
}

tarrow_status tarrow_decompress_gzip_members(tarrow_decoder* d, const void* in, size_t in_size,
                                             void* out, size_t out_capacity, size_t* in_used,
                                             size_t* out_size) {
  const auto* bytes = static_cast<const std::uint8_t*>(in);
  auto* dest = static_cast<std::uint8_t*>(out);
  Progress total;
  if (d != nullptr) d->stream.end();
  tarrow_status s = d == nullptr ? TARROW_NO_MEMORY : TARROW_OK;
  for (bool first = true; s == TARROW_OK; first = false) {
    const std::size_t left = in_size - total.in_used;
    if (!first && !tarrow::starts_gzip_member(bytes + total.in_used, left)) break;
    Progress member;
    s = decode_gzip(d, bytes + total.in_used, left, dest + total.out_size,
                    out_capacity - total.out_size, member);
    total.in_used += member.in_used;
    total.out_size += member.out_size;
  }
  report(total, in_used, out_size);
  return s;
}

tarrow_status tarrow_stream_begin(tarrow_decoder* d, tarrow_format format) {
  if (d == nullptr) return TARROW_NO_MEMORY;
  if (format != TARROW_RAW && format != TARROW_ZLIB && format != TARROW_GZIP) {
    d->stream.end();  // the steps then report it too
    return TARROW_BAD_DATA;
  }
  const tarrow::StreamFormat f = tarrow::stream_format(format);
  const tarrow::StreamDictionary dictionary{d->dictionary.data(), d->dictionary.size(),
                                            d->dictionary_id};
  return tarrow::public_status(
      d->stream.begin(d->inflater, f, d->has_dictionary ? &dictionary : nullptr, d->verify));
}

tarrow_status tarrow_stream_step(tarrow_decoder* d, const void* in, size_t in_size, size_t* in_used,
                                 void* out, size_t out_capacity, size_t* out_size) {
  Progress p;
  const tarrow_status s = d == nullptr
                              ? TARROW_NO_MEMORY
                              : tarrow::public_status(d->stream.step(
                                    static_cast<const std::uint8_t*>(in), in_size, p.in_used,
                                    static_cast<std::uint8_t*>(out), out_capacity, p.out_size));
  report(p, in_used, out_size);
  return s;
}

tarrow_status tarrow_set_dictionary(tarrow_decoder* d, const void* dict, size_t size) {
  if (d == nullptr) return TARROW_NO_MEMORY;
  d->has_dictionary = false;
  d->dictionary.clear();
  if (size == 0) return TARROW_OK;
  const auto* bytes = static_cast<const std::uint8_t*>(dict);
  const std::size_t kept = std::min<std::size_t>(size, tarrow::ZIP_WINDOW_SIZE);
  try {
    d->dictionary.assign(bytes + (size - kept), bytes + size);
  } catch (const std::bad_alloc&) {
    return TARROW_NO_MEMORY;
  }
  d->dictionary_id = tarrow::zip_adler32(bytes, size);
  d->has_dictionary = true;
  return TARROW_OK;
}

void tarrow_set_verify(tarrow_decoder* d, int verify) {
  if (d != nullptr) d->verify = verify != 0;
}

uint32_t tarrow_adler32(uint32_t adler, const void* data, size_t size) {
  return tarrow::zip_adler32(static_cast<const std::uint8_t*>(data), size, adler);
}

uint32_t tarrow_crc32(uint32_t crc, const void* data, size_t size) {
  return tarrow::zip_crc32(static_cast<const std::uint8_t*>(data), size, crc);
}

const char* tarrow_version(void) {
  return TARROW_VERSION_STRING;
}

const char* tarrow_status_text(tarrow_status s) {
  switch (s) {
    case TARROW_OK:
      return "ok";
    case TARROW_BAD_DATA:
      return "invalid compressed data";
    case TARROW_TRUNCATED:
      return "truncated input";
    case TARROW_OUTPUT_FULL:
      return "output buffer full";
    case TARROW_BAD_CHECKSUM:
      return "checksum mismatch";
    case TARROW_NEED_DICTIONARY:
      return "preset dictionary needed";
    case TARROW_NO_MEMORY:
      return "out of memory";
    case TARROW_MORE:
      return "more input or output room needed";
  }
  return "unknown status";
}

}  // extern "C"
