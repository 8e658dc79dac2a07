// zlib wrappers, gzip member building and the decode call for the API tests.
#include "tests/api/api_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

// Wraps zlib and the tarrow C calls so that a test can run both on the same bytes and compare
// them. zlib makes the streams, reference_inflate decodes them, and expected_status turns the way
// zlib ended into the status the tarrow decoder should give; decompress and decompress_members
// gather what it did give. Streams built by hand come from wrap, which puts a header and trailer
// round raw DEFLATE data. Nothing is kept between calls here except in the decoder that the caller
// passes in.
void PrintTo(tarrow_status s, std::ostream* os) {
  *os << static_cast<int>(s) << " (" << tarrow_status_text(s) << ")";
}

namespace api_test {

namespace {

constexpr int kMemLevel = 8;
constexpr std::size_t kInflateStep = std::size_t{1} << 16;
constexpr std::size_t kHeaderCrcBytes = 2;

// Appends the low `bytes` bytes, lowest first: 0x1234 with 2 gives 34 12. More than 4 would shift
// past the value's width.
void put_le(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

const char* format_name(tarrow_format f) {
  switch (f) {
    case TARROW_RAW:
      return "raw";
    case TARROW_ZLIB:
      return "zlib";
    case TARROW_GZIP:
      return "gzip";
  }
  return "?";
}

int window_bits(tarrow_format f) {
  return f == TARROW_RAW ? -15 : f == TARROW_ZLIB ? 15 : 31;
}

Bytes compress(const Bytes& data, tarrow_format f, const Compression& c) {
  return engine_test::zlib_compress(data,
                                    {c.level, window_bits(f), kMemLevel, c.strategy, c.dictionary});
}

Reference reference_inflate(const Bytes& in, tarrow_format f, const Bytes& dictionary,
                            bool verify) {
  Reference r;
  z_stream zs{};
  if (inflateInit2(&zs, window_bits(f)) != Z_OK) throw std::runtime_error("inflateInit2 failed");
  if (!verify) inflateValidate(&zs, 0);
  // Raw data has no header to ask for a dictionary, so it is set before the first inflate. A zlib
  // stream gets it in the loop, once inflate returns Z_NEED_DICT.
  if (f == TARROW_RAW && !dictionary.empty()) {
    inflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size()));
  }
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    // resize may move the buffer, so next_out is worked out again from total_out each round: after
    // a first full step of 65,536 bytes, the room grows to 131,072 and writing goes on at offset
    // 65,536.
    r.output.resize(zs.total_out + kInflateStep);
    zs.next_out = r.output.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(kInflateStep);
    r.rc = inflate(&zs, Z_NO_FLUSH);
    if (r.rc == Z_NEED_DICT && f == TARROW_ZLIB && !dictionary.empty()) {
      r.rc = inflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size()));
      if (r.rc == Z_OK) continue;
    }
    // A full step with Z_OK may have more output behind it, so only that goes round again. Z_OK
    // with room left means the input ran out, and rc then stays Z_OK for a cut stream.
    if (r.rc != Z_OK || zs.avail_out != 0) break;
  }
  r.output.resize(zs.total_out);
  r.in_used = zs.total_in;
  if (zs.msg != nullptr) r.message = zs.msg;
  inflateEnd(&zs);
  return r;
}

tarrow_status expected_status(const Reference& z, std::size_t capacity) {
  // Comes before the look at rc, because a decoder out of room never gets to a later error: 100
  // bytes of output with a capacity of 99 is full even if the trailer is bad. An exact fit goes on
  // to rc.
  if (z.output.size() > capacity) return TARROW_OUTPUT_FULL;
  switch (z.rc) {
    case Z_STREAM_END:
      return TARROW_OK;
    case Z_NEED_DICT:
      return TARROW_NEED_DICTIONARY;
    case Z_DATA_ERROR:
      // zlib returns Z_DATA_ERROR for a failed check and for malformed data alike, so only its
      // message text tells them apart.
      for (const char* check :
           {"incorrect data check", "incorrect length check", "header crc mismatch"}) {
        if (z.message == check) return TARROW_BAD_CHECKSUM;
      }
      return TARROW_BAD_DATA;
    default:
      return TARROW_TRUNCATED;  // Z_BUF_ERROR: inflate wanted more input
  }
}

DecoderPtr new_decoder() {
  DecoderPtr d(tarrow_decoder_new());
  if (d == nullptr) throw std::bad_alloc();
  return d;
}

namespace {

// Shared by both decode calls; `call` gets the buffer and the two places for the counts, and
// returns the status.
template <typename Call>
Result run_into(std::size_t capacity, Call call) {
  Result r;
  // A buffer of exactly the capacity; none at all for capacity 0.
  std::unique_ptr<std::uint8_t[]> out(capacity ? new std::uint8_t[capacity] : nullptr);
  std::fill_n(out.get(), capacity, std::uint8_t{0xA5});
  r.in_used = r.out_size = SIZE_MAX;  // every status must set both
  r.status = call(out.get(), &r.in_used, &r.out_size);
  // An out_size above the capacity leaves output empty rather than reading past the buffer, while
  // out_size itself is kept for the test to see.
  if (r.out_size <= capacity) r.output.assign(out.get(), out.get() + r.out_size);
  return r;
}

}  // namespace

Result decompress(tarrow_decoder* d, tarrow_format f, const Bytes& in, std::size_t capacity) {
  return run_into(capacity, [&](std::uint8_t* out, std::size_t* used, std::size_t* size) {
    return tarrow_decompress(d, f, in.empty() ? nullptr : in.data(), in.size(), out, capacity, used,
                             size);
  });
}

Result decompress_members(tarrow_decoder* d, const Bytes& in, std::size_t capacity) {
  return run_into(capacity, [&](std::uint8_t* out, std::size_t* used, std::size_t* size) {
    return tarrow_decompress_gzip_members(d, in.empty() ? nullptr : in.data(), in.size(), out,
                                          capacity, used, size);
  });
}

Bytes GzipHeader::to_bytes() const {
  Bytes h = {id1, id2, method, flags, 0x12, 0x34, 0x56, 0x78, 0x00, 0x03};  // MTIME, XFL, OS
  if (flags & kFExtra) {
    put_le(h, static_cast<std::uint32_t>(extra.size()), 2);
    h.insert(h.end(), extra.begin(), extra.end());
  }
  // The format fixes the order: extra field, name, comment, then the CRC. A name "x" adds 78 00.
  for (const auto& [flag, text] : {std::pair{kFName, &name}, std::pair{kFComment, &comment}}) {
    if ((flags & flag) == 0) continue;
    h.insert(h.end(), text->begin(), text->end());
    h.push_back(0);
  }
  if (flags & kFHcrc) {
    // Covers every header byte written so far, so it has to come last. Only the low 16 bits are
    // stored, and hcrc_wrong flips one bit in the second of those bytes.
    const std::uint32_t crc = crc32(0, h.data(), static_cast<uInt>(h.size()));
    put_le(h, (crc & 0xFFFF) ^ (hcrc_wrong ? 0x0100 : 0), kHeaderCrcBytes);
  }
  return h;
}

Bytes gzip_member(const GzipHeader& header, const Bytes& data) {
  return wrap(TARROW_GZIP, compress(data, TARROW_RAW), data, header);
}

Bytes wrap(tarrow_format f, const Bytes& deflate_data, const Bytes& data,
           const GzipHeader& header) {
  if (f == TARROW_RAW) return deflate_data;
  if (f == TARROW_GZIP) {
    Bytes m = concat(header.to_bytes(), deflate_data);
    // The trailer is computed from `data` as given, without checking that deflate_data decodes to
    // it.
    put_le(m, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
    put_le(m, static_cast<std::uint32_t>(data.size()), 4);
    return m;
  }
  Bytes s = concat({0x78, 0x9C}, deflate_data);
  const std::uint32_t adler = adler32(1, data.data(), static_cast<uInt>(data.size()));
  // Adler-32 goes highest byte first, unlike the gzip trailer: 0x442806D5 is written 44 28 06 D5.
  for (int shift = 24; shift >= 0; shift -= 8)
    s.push_back(static_cast<std::uint8_t>(adler >> shift));
  return s;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An n past the end gives all of b.
Bytes prefix(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

bool starts_with(const Bytes& whole, const Bytes& part) {
  // The size test must come first, since std::equal reads part.size() bytes of whole. An empty
  // part matches anything.
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

}  // namespace api_test
