// fuzz-api: arbitrary bytes through the C interface's tarrow_decompress,
// checked against zlib's inflate of the same format and against the engine's
// Inflater on the same DEFLATE data. The first byte chooses the format, the
// output room and whether checksums are verified; the rest is the stream.
// Each input is decoded twice on one decoder, so that the second decode runs
// on a window full of the first one's bytes; both must give the same result.
// Any breach traps.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/dynamic_header.h"
#include "fuzz/zlib_oracle.h"
#include "inflate/engine/inflater.h"
#include "tarrow.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Inputs beyond this are not looked at: at about 1,032 output bytes per input
// byte at most, one decode stays below 9 MB.
constexpr std::size_t kMaxInput = 8192;
constexpr std::size_t kMaxOutput = std::size_t{16} << 20;
constexpr std::size_t kGrowStep = std::size_t{1} << 16;
constexpr std::size_t kNoHeader = SIZE_MAX;
constexpr std::size_t kZlibDictHeader = 6;  // CMF, FLG and DICTID
constexpr int kAtBlockBoundary = 128;       // zlib's data_type after Z_BLOCK: before a block
constexpr unsigned kVerifyOffBit = 0x04;
constexpr unsigned kRoomShift = 3;
constexpr unsigned kRoomPlenty = 0;  // room for all of zlib's output and more
constexpr unsigned kRoomNone = 31;   // out_capacity 0
constexpr std::size_t kOddRoom = 700;

// A breach names the check's line on stderr, then traps.
[[noreturn]] void breach(int line) {
  std::fprintf(stderr, "fuzz-api: the check at line %d failed\n", line);
  __builtin_trap();
}
#define CHECK(condition) ((condition) ? void() : breach(__LINE__))

bool is_prefix(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

Bytes first(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

int window_bits(tarrow_format f) {
  return f == TARROW_RAW ? -15 : f == TARROW_ZLIB ? 15 : 31;
}

struct Reference {
  int rc = Z_OK;
  Bytes output;
  std::size_t in_used = 0;
  std::string message;
  std::size_t header = kNoHeader;  // bytes before the DEFLATE data, once zlib read them
};

// zlib's inflate of the whole input, stepped with Z_BLOCK so that the end of
// a zlib or gzip header is seen. verify false: no trailer or header CRC check.
Reference zlib_inflate(const std::uint8_t* data, std::size_t size, tarrow_format f, bool verify) {
  Reference r;
  z_stream zs{};
  if (inflateInit2(&zs, window_bits(f)) != Z_OK) __builtin_trap();
  if (!verify) inflateValidate(&zs, 0);
  if (f == TARROW_RAW) r.header = 0;
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  for (;;) {
    if (zs.total_out == r.output.size()) r.output.resize(r.output.size() + kGrowStep);
    zs.next_out = r.output.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(r.output.size() - zs.total_out);
    const uLong in_before = zs.total_in;
    const uLong out_before = zs.total_out;
    r.rc = inflate(&zs, Z_BLOCK);
    if (r.header == kNoHeader && r.rc == Z_OK && (zs.data_type & kAtBlockBoundary) != 0) {
      r.header = zs.total_in;
    }
    if (r.rc != Z_OK) break;
    if (zs.total_in == in_before && zs.total_out == out_before) break;  // needs more input
    CHECK(zs.total_out <= kMaxOutput);
  }
  r.output.resize(zs.total_out);
  r.in_used = zs.total_in;
  if (zs.msg != nullptr) r.message = zs.msg;
  inflateEnd(&zs);
  return r;
}

bool is_checksum_message(const std::string& m) {
  return m == "incorrect data check" || m == "incorrect length check";
}

// What tarrow_decompress must give: its status, and the bytes it must hold
// (all of them for OK, BAD_CHECKSUM and OUTPUT_FULL; at most these, as a
// prefix, for BAD_DATA and TRUNCATED).
struct Expected {
  tarrow_status status = TARROW_OK;
  Bytes output;
  std::size_t in_used = 0;  // for OK and a trailer's BAD_CHECKSUM
  std::size_t header = kNoHeader;
  // TRUNCATED expected, and BAD_DATA allowed: see zlib_fails_whatever_follows.
  bool bad_data_allowed = false;
};

// Output bytes decoded before the first block that zlib accepts and the
// decoder refuses (dynamic, with length codes and no distance code), or -1.
long refused_block_start(const std::uint8_t* data, std::size_t size) {
  const ZlibDecode z = zlib_decode_raw(data, size, kMaxOutput);
  for (const ZlibBlockStart& b : z.blocks) {
    if (dynamic_without_distances(data, size, b.bit_pos)) return static_cast<long>(b.output_pos);
  }
  return -1;
}

// Where zlib waits for more input the decoder may already have seen enough
// to refuse the data: a gzip header's bytes one at a time (zlib reads the
// magic two bytes at a time, then method and flags together), or a dynamic
// block's code-length code with no codes at all (zlib reads a length of 0
// for each bit and fails only at the end of the block). True when zlib
// fails on each of a few continuations, as it does then.
bool zlib_fails_whatever_follows(const std::uint8_t* data, std::size_t size, tarrow_format f) {
  constexpr std::size_t kMoreBytes = 1024;  // more than any block header can take
  for (const std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
    Bytes longer(data, data + size);
    longer.resize(size + kMoreBytes, fill);
    if (zlib_inflate(longer.data(), longer.size(), f, true).rc != Z_DATA_ERROR) return false;
  }
  return true;
}

Expected expect(const std::uint8_t* data, std::size_t size, tarrow_format f, bool verify) {
  const Reference checked = zlib_inflate(data, size, f, true);
  Expected e;
  e.output = checked.output;
  e.header = checked.header;
  switch (checked.rc) {
    case Z_STREAM_END:
      e.status = TARROW_OK;
      break;
    case Z_NEED_DICT:
      e.status = TARROW_NEED_DICTIONARY;
      break;
    case Z_DATA_ERROR:
      e.status = checked.message == "header crc mismatch" || is_checksum_message(checked.message)
                     ? TARROW_BAD_CHECKSUM
                     : TARROW_BAD_DATA;
      break;
    default:
      e.status = TARROW_TRUNCATED;
      break;
  }
  e.bad_data_allowed = e.status == TARROW_TRUNCATED && zlib_fails_whatever_follows(data, size, f);
  e.in_used = checked.in_used;
  if (is_checksum_message(checked.message)) {
    // zlib stops at the first value that differs; the decoder reads the
    // whole trailer, and without verification it is as if all matched.
    const Reference unchecked = zlib_inflate(data, size, f, false);
    e.in_used = unchecked.in_used;
    if (!verify || unchecked.rc != Z_STREAM_END) {
      e.status = unchecked.rc == Z_STREAM_END ? TARROW_OK : TARROW_TRUNCATED;
      e.output = unchecked.output;
    }
  }
  if (e.header != kNoHeader && e.header <= size) {
    const long refused = refused_block_start(data + e.header, size - e.header);
    if (refused >= 0 && static_cast<std::size_t>(refused) <= e.output.size()) {
      e.status = TARROW_BAD_DATA;
      e.output.resize(static_cast<std::size_t>(refused));
    }
  }
  return e;
}

struct Decode {
  tarrow_status status = TARROW_OK;
  std::size_t in_used = 0;
  std::size_t out_size = 0;
  Bytes output;
  bool operator==(const Decode&) const = default;
};

Decode run(tarrow_decoder* d, tarrow_format f, const std::uint8_t* data, std::size_t size,
           std::size_t capacity) {
  Decode r;
  const std::unique_ptr<std::uint8_t[]> out(capacity ? new std::uint8_t[capacity] : nullptr);
  r.in_used = r.out_size = SIZE_MAX;
  r.status = tarrow_decompress(d, f, size ? data : nullptr, size, out.get(), capacity, &r.in_used,
                               &r.out_size);
  CHECK(r.in_used <= size && r.out_size <= capacity);
  r.output.assign(out.get(), out.get() + r.out_size);
  return r;
}

void check_against_zlib(const Decode& t, const Expected& e, std::size_t capacity) {
  if (e.output.size() > capacity) {
    CHECK(t.status == TARROW_OUTPUT_FULL && t.out_size == capacity &&
          t.output == first(e.output, capacity));
    return;
  }
  CHECK(t.status == e.status || (e.bad_data_allowed && t.status == TARROW_BAD_DATA));
  switch (e.status) {
    case TARROW_OK:
      CHECK(t.output == e.output && t.in_used == e.in_used);
      break;
    case TARROW_BAD_CHECKSUM:
      CHECK(t.output == e.output);
      if (e.header != kNoHeader) CHECK(t.in_used == e.in_used);  // else the header CRC
      break;
    case TARROW_NEED_DICTIONARY:
      CHECK(t.out_size == 0 && t.in_used == kZlibDictHeader);
      break;
    default:  // BAD_DATA, TRUNCATED
      CHECK(is_prefix(t.output, e.output));
      break;
  }
}

// The Inflater on the same DEFLATE data behind a zlib header keeps whole
// 1,024-byte batches before the point where it stops; as far as zlib got,
// the decoder must have those bytes too (unless it ran out of room).
void check_against_inflater(const std::uint8_t* data, std::size_t size, const Expected& e,
                            const Decode& t) {
  if (e.header == kNoHeader || e.header > size) return;
  Bytes input = {0x78, 0x01};
  input.insert(input.end(), data + e.header, data + size);
  Bytes output;
  tarrow::Inflater inflater;
  (void)inflater.zip_try_inflate(input, 0, output);
  const Bytes agreed = first(output, e.output.size());
  CHECK(is_prefix(agreed, e.output));
  if (t.status != TARROW_OUTPUT_FULL) CHECK(is_prefix(agreed, t.output));
}

std::size_t capacity_for(unsigned room, const Expected& e) {
  if (room == kRoomPlenty) return e.output.size() + kOddRoom;
  if (room == kRoomNone) return 0;
  return ((std::size_t{1} << (room / 2)) - 1) + (room % 2 ? kOddRoom : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kMaxInput) return 0;
  static constexpr tarrow_format kFormats[] = {TARROW_RAW, TARROW_ZLIB, TARROW_GZIP, TARROW_RAW};
  const tarrow_format format = kFormats[data[0] & 3];
  const bool verify = (data[0] & kVerifyOffBit) == 0;
  const unsigned room = data[0] >> kRoomShift;
  const std::uint8_t* stream = data + 1;
  const std::size_t stream_size = size - 1;

  const Expected e = expect(stream, stream_size, format, verify);
  const std::size_t capacity = capacity_for(room, e);
  tarrow_decoder* d = tarrow_decoder_new();
  CHECK(d != nullptr);
  tarrow_set_verify(d, verify ? 1 : 0);
  const Decode once = run(d, format, stream, stream_size, capacity);
  const Decode again = run(d, format, stream, stream_size, capacity);
  tarrow_decoder_free(d);

  CHECK(once == again);
  check_against_zlib(once, e, capacity);
  check_against_inflater(stream, stream_size, e, once);
  return 0;
}
