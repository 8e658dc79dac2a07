// Streams for the scripts, made with the process's own zlib, and the calls
// that decode them.
#include "tests/zlib/scripts.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zlib_test {
namespace {

constexpr std::size_t kExtraCalls = 4;  // calls after the last expected one
const char kWords[][8] = {"inflate", "window", "the ", "of ", "block", "code", "\n", "length"};

std::size_t draw(std::mt19937& rng, std::size_t max, bool fixed) {
  if (fixed || max <= 1) return std::max<std::size_t>(max, 1);
  // One call in eight gets a single byte; the rest are spread up to max.
  if (rng() % 8 == 0) return 1;
  return 1 + rng() % max;
}

// gzip header fields that use every flag.
struct FullHeader {
  Bytes extra{'A', 'p', 4, 0, 'x', 'y', 'z', 'w', 'B', 'q', 0, 0};
  std::string name = "file-name.txt";
  std::string comment = "a comment, longer than the name buffer";
};

}  // namespace

int window_bits(Format format, int bits) {
  switch (format) {
    case Format::raw: return -bits;
    case Format::zlib: return bits;
    case Format::gzip: return bits + 16;
    case Format::automatic: return bits + 32;
  }
  return bits;
}

Bytes make_data(std::mt19937& rng, std::size_t size) {
  Bytes data;
  data.reserve(size);
  while (data.size() < size) {
    switch (rng() % 4) {
      case 0: data.insert(data.end(), 1 + rng() % 300, static_cast<std::uint8_t>(rng())); break;
      case 1:
        for (int i = 0; i < 20; ++i) {
          const char* w = kWords[rng() % 8];
          data.insert(data.end(), w, w + std::strlen(w));
        }
        break;
      case 2:
        for (std::size_t i = 0, n = 1 + rng() % 200; i < n; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
        break;
      default:
        if (!data.empty()) {
          const std::size_t from = rng() % data.size();
          const std::size_t n = std::min<std::size_t>(3 + rng() % 258, data.size() - from);
          for (std::size_t i = 0; i < n; ++i) data.push_back(data[from + i]);
        }
        break;
    }
  }
  data.resize(size);
  return data;
}

Bytes deflate_data(const Bytes& data, const DeflateOptions& o) {
  z_stream z{};
  const Format format = o.format == Format::automatic ? Format::zlib : o.format;
  // zlib's deflate makes no 8-bit window: such streams get 9 bits.
  const int bits = std::max(o.bits, 9);
  if (deflateInit2(&z, o.level, Z_DEFLATED, window_bits(format, bits), 8, o.strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  FullHeader fields;
  gz_header head{};
  if (format == Format::gzip && o.full_header) {
    head.text = 1;
    head.time = 0x5eadbeef;
    head.os = 3;
    head.extra = fields.extra.data();
    head.extra_len = static_cast<uInt>(fields.extra.size());
    head.name = reinterpret_cast<Bytef*>(fields.name.data());
    head.comment = reinterpret_cast<Bytef*>(fields.comment.data());
    head.hcrc = 1;
    deflateSetHeader(&z, &head);
  }
  if (!o.dictionary.empty()) {
    deflateSetDictionary(&z, o.dictionary.data(), static_cast<uInt>(o.dictionary.size()));
  }
  Bytes out(deflateBound(&z, data.size()) + 64 + data.size() / 8);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const std::size_t piece = o.piece == 0 ? data.size() : o.piece;
  std::size_t at = 0;
  int r = Z_OK;
  do {
    const std::size_t n = std::min(piece, data.size() - at);
    z.next_in = const_cast<Bytef*>(data.data() + at);
    z.avail_in = static_cast<uInt>(n);
    at += n;
    r = deflate(&z, at == data.size() ? Z_FINISH : o.flush);
    if (z.avail_out == 0) throw std::runtime_error("deflate's output room ran out");
  } while (r == Z_OK || r == Z_BUF_ERROR);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void add_inflates(Script& script, std::size_t blob, std::size_t out_size, const Splits& splits,
                  std::mt19937& rng, int stream) {
  const std::size_t in_size = script.blobs[blob].size();
  const std::size_t in_avg = splits.in_fixed ? splits.in_max : std::max<std::size_t>(splits.in_max / 2, 1);
  const std::size_t out_avg = splits.out_fixed ? splits.out_max : std::max<std::size_t>(splits.out_max / 2, 1);
  // Z_BLOCK and Z_TREES stop at every block too.
  const std::size_t calls = in_size / in_avg + out_size / out_avg + in_size / 64 + kExtraCalls;
  for (std::size_t i = 0; i < calls; ++i) {
    Op o = op(Call::inflate, splits.random_flush ? static_cast<int>(rng() % 5) : splits.flush);
    if (splits.random_flush && o.a >= 3) o.a += 1;  // Z_FINISH, Z_BLOCK, Z_TREES; no Z_FULL_FLUSH
    if (splits.random_flush && o.a == 1) o.a = Z_NO_FLUSH;
    o.stream = stream;
    o.in = draw(rng, splits.in_max, splits.in_fixed);
    o.out = draw(rng, splits.out_max, splits.out_fixed);
    script.ops.push_back(o);
  }
}

std::size_t add_blob(Script& script, Bytes blob) {
  script.blobs.push_back(std::move(blob));
  return script.blobs.size() - 1;
}

Op op(Call call, int a, int b) {
  Op o;
  o.call = call;
  o.a = a;
  o.b = b;
  return o;
}

namespace {

constexpr std::size_t kControlBytes = 8;
constexpr std::size_t kMaxFuzzCalls = 3000;
const char kFuzzDictionary[] = "inflate window the of block code length distance literal";

std::size_t piece_size(std::uint8_t b) { return b == 0 ? std::size_t{1} << 20 : std::size_t{1} << (b % 13); }

}  // namespace

// Control bytes: 0: format (bits 0-1), window 8 + bits 2-4, a gzip header
// request (bit 5), the extra calls (bits 6-7: none, inflateCopy midway,
// inflateBack instead of inflate, Z_BLOCK with inflateMark and
// inflateCodesUsed). 1, 2: input and output pieces (0: whole, else up to
// 2^(b mod 13), fixed when bit 7 is set). 3: flush (0-4: one of the five,
// else drawn per call), a preset dictionary (bit 3), a second decode after
// inflateReset (bit 4), inflateSync at the start (bit 5), inflateUndermine
// (bit 6), inflateValidate(0) (bit 7). 4-7: the seed of the draws.
Script script_from_bytes(const std::uint8_t* data, std::size_t size) {
  std::uint8_t c[kControlBytes] = {};
  std::memcpy(c, data, std::min(size, kControlBytes));
  const std::size_t skip = std::min(size, kControlBytes);
  Script script;
  const std::size_t blob = add_blob(script, Bytes(data + skip, data + size));
  const std::size_t dict = add_blob(script, Bytes(kFuzzDictionary, kFuzzDictionary + sizeof kFuzzDictionary - 1));
  std::mt19937 rng(c[4] | c[5] << 8 | c[6] << 16 | static_cast<std::uint32_t>(c[7]) << 24);
  const Format format = static_cast<Format>(c[0] & 3);
  const int bits = 8 + ((c[0] >> 2) & 7);
  const int mode = c[0] >> 6;
  Splits splits;
  splits.in_max = piece_size(c[1]);
  splits.in_fixed = (c[1] & 0x80) != 0;
  splits.out_max = piece_size(c[2]);
  splits.out_fixed = (c[2] & 0x80) != 0;
  splits.random_flush = (c[3] & 7) > 4;
  splits.flush = (c[3] & 7) == 3 ? Z_FINISH : (c[3] & 7) == 4 ? Z_BLOCK : (c[3] & 7);
  if (mode == 3) splits.flush = Z_TREES;
  // Room for all that most inputs decode to; the rest stop with a full buffer.
  script.out_capacity = std::min<std::size_t>((size + 64) * 1040, std::size_t{1} << 20);
  const std::size_t out_guess = std::min<std::size_t>(size * 4, 1 << 16);

  if (mode == 2) {
    script.ops.push_back(op(Call::back_init, bits));
    Op b = op(Call::back, 0, static_cast<int>(rng() % 4));
    b.in = splits.in_max;
    b.blob = blob;
    script.ops.push_back(b);
    script.ops.push_back(op(Call::back_end));
    return script;
  }
  script.ops.push_back(op(Call::init2, window_bits(format, bits)));
  if ((c[0] & 0x20) != 0) {
    Op h = op(Call::get_header, static_cast<int>(rng() % 16), static_cast<int>(rng() % 16));
    h.in = rng() % 16;
    script.ops.push_back(h);
  }
  if ((c[3] & 0x40) != 0) script.ops.push_back(op(Call::undermine, 1));
  if ((c[3] & 0x80) != 0) script.ops.push_back(op(Call::validate, 0));
  if ((c[3] & 0x08) != 0 && format == Format::raw) {
    Op d = op(Call::set_dictionary);
    d.blob = dict;
    script.ops.push_back(d);
  }
  Op in = op(Call::input);
  in.blob = blob;
  script.ops.push_back(in);
  if ((c[3] & 0x20) != 0) {
    Op s = op(Call::sync);
    s.in = splits.in_max;
    script.ops.push_back(s);
  }
  Script decode;
  decode.blobs = script.blobs;
  add_inflates(decode, blob, out_guess, splits, rng);
  if (decode.ops.size() > kMaxFuzzCalls) decode.ops.resize(kMaxFuzzCalls);
  const std::size_t copy_at = mode == 1 ? rng() % (decode.ops.size() + 1) : SIZE_MAX;
  for (std::size_t i = 0; i < decode.ops.size(); ++i) {
    if (i == copy_at) script.ops.push_back(op(Call::copy));
    script.ops.push_back(decode.ops[i]);
    if ((c[3] & 0x08) != 0 && format != Format::raw && i == 0) {
      Op d = op(Call::set_dictionary);
      d.blob = dict;
      script.ops.push_back(d);
    }
    if (mode == 3) {
      script.ops.push_back(op(Call::mark));
      script.ops.push_back(op(Call::codes_used));
    }
  }
  if (copy_at != SIZE_MAX) {
    for (std::size_t i = copy_at; i < decode.ops.size(); ++i) {
      Op o = decode.ops[i];
      o.stream = 1;
      script.ops.push_back(o);
    }
    script.ops.push_back(op(Call::get_dictionary));
  }
  script.ops.push_back(op(Call::get_dictionary));
  script.ops.push_back(op(Call::sync_point));
  if ((c[3] & 0x10) != 0) {
    script.ops.push_back(op(Call::reset));
    script.ops.push_back(in);
    for (std::size_t i = 0; i < std::min<std::size_t>(decode.ops.size(), 64); ++i) script.ops.push_back(decode.ops[i]);
  }
  script.ops.push_back(op(Call::end));
  return script;
}

}  // namespace zlib_test
