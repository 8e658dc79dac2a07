// Stream building, zlib wrappers and decode capture for the engine tests.
#include "tests/engine/streams.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

using namespace tarrow;

namespace engine_test {

namespace {

// Builds DEFLATE streams bit by bit, wraps zlib as compressor and reference, and runs the engine's
// decoder while capturing its message. A test passes one BitWriter through the header, block and
// symbol helpers in stream order, then takes the bytes. Code turns lengths into canonical words,
// which the length, distance and dynamic-header helpers send through the writer. The decode
// helpers hand such bytes to an Inflater, either through a whole zip_inflate or with its fields
// pointed at chosen bits.
constexpr int kMaxBits = 16;

// RFC 1951 length symbols 257..285 and distance codes 0..29.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Lengths are stored by symbol but sent in this order, so a short header (small hclen) leaves out
// the symbols at the end, such as 1 and 15.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

std::vector<int> fixed_lit_lengths() {
  std::vector<int> lengths(288);
  // Symbols 286 and 287 must count here: without them the 9-bit words would start at 396 instead
  // of 400.
  for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return lengths;
}

}  // namespace

// Collects bits in acc_ from bit 0 up and moves each full byte to out_, so pending_ stays within
// 0..7 between calls. Bits of value at or above count are ignored.
void BitWriter::bits(std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i) {
    acc_ |= ((value >> i) & 1u) << pending_;
    if (++pending_ == 8) {
      out_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ = 0;
      pending_ = 0;
    }
  }
}

void BitWriter::code(std::uint32_t word, int length) {
  // Sending one bit at a time from the top reverses the order bits() would use: word 6 of length 3
  // goes out as 1, 1, 0.
  for (int i = length - 1; i >= 0; --i) bits((word >> i) & 1u, 1);
}

void BitWriter::align() {
  // With 3 bits pending this adds 5 zeros. The test matters when already aligned, where 8 - 0
  // would add a whole zero byte.
  if (pending_ != 0) bits(0, 8 - pending_);
}

void BitWriter::bytes(const Bytes& data) {
  if (pending_ != 0) throw std::logic_error("BitWriter::bytes: not aligned");
  out_.insert(out_.end(), data.begin(), data.end());
}

// Leaves the writer unchanged, so a test can take a snapshot and go on writing.
Bytes BitWriter::take() const {
  Bytes result = out_;
  if (pending_ != 0) result.push_back(static_cast<std::uint8_t>(acc_));
  return result;
}

// Gives each length its first word, then numbers the symbols of that length in index order.
// Lengths {2, 1, 3, 3} give first words 0, 2 and 6, hence words {2, 0, 6, 7}. Lengths must lie in
// 0..16.
std::vector<std::uint32_t> canonical_words(const std::vector<int>& lengths) {
  std::array<std::uint32_t, kMaxBits + 2> count{};
  for (int len : lengths) ++count[len];
  // Symbols without a code must not push up the first word of length 1.
  count[0] = 0;
  std::array<std::uint32_t, kMaxBits + 2> next{};
  std::uint32_t word = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    word = (word + count[len - 1]) << 1;
    next[len] = word;
  }
  std::vector<std::uint32_t> words(lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) words[i] = next[lengths[i]]++;
  }
  return words;
}

// The words are computed from the member, not the moved-from parameter, so lengths must stay
// declared before words.
Code::Code(std::vector<int> code_lengths)
    : lengths(std::move(code_lengths)), words(canonical_words(lengths)) {}

void Code::put(BitWriter& w, int symbol) const {
  // A zero length would otherwise write no bits and go unnoticed; at() also rejects a symbol
  // outside the code.
  if (lengths.at(symbol) == 0) throw std::logic_error("Code::put: symbol has no code");
  w.code(words[symbol], lengths[symbol]);
}

const Code& fixed_lit_code() {
  static const Code code(fixed_lit_lengths());
  return code;
}

const Code& fixed_dist_code() {
  // With all lengths equal, each word is simply its symbol number.
  static const Code code(std::vector<int>(32, 5));
  return code;
}

void zlib_header(BitWriter& w) {
  w.bits(0x78, 8);
  w.bits(0x01, 8);
}

void block_header(BitWriter& w, bool final, int type) {
  w.bits(final ? 1 : 0, 1);
  w.bits(static_cast<std::uint32_t>(type), 2);
}

// The length field has 16 bits, so data must be at most 65,535 bytes. For 5 bytes the fields are
// 0x0005 and 0xFFFA; these 32 bits keep the writer aligned, as bytes() requires.
void stored_block(BitWriter& w, bool final, const Bytes& data) {
  block_header(w, final, 0);
  w.align();
  const auto len = static_cast<std::uint32_t>(data.size());
  w.bits(len, 16);
  w.bits(~len & 0xFFFF, 16);
  w.bytes(data);
}

// Scans down to the largest base not above length. Length 20 stops at base 19 (i = 12): symbol
// 269, then 1 in 2 extra bits. Starting at the top gives 258 its own symbol, 285, rather than 284
// with extra bits. The scan has no lower stop, so length must be at least 3.
void put_length(BitWriter& w, const Code& lit, int length) {
  int i = 28;
  while (kLengthBase[i] > length) --i;
  lit.put(w, 257 + i);
  w.bits(static_cast<std::uint32_t>(length - kLengthBase[i]), kLengthExtra[i]);
}

// Works like put_length: distance 100 stops at base 97, sending symbol 13 and then 3 in 5 extra
// bits. Distance must be at least 1.
void put_distance(BitWriter& w, const Code& dist, int distance) {
  int i = 29;
  while (kDistBase[i] > distance) --i;
  dist.put(w, i);
  w.bits(static_cast<std::uint32_t>(distance - kDistBase[i]), kDistExtra[i]);
}

void fixed_match(BitWriter& w, int length, int distance) {
  put_length(w, fixed_lit_code(), length);
  put_distance(w, fixed_dist_code(), distance);
}

void put_dynamic_header(BitWriter& w, const DynamicHeader& h, bool counts_only) {
  w.bits(static_cast<std::uint32_t>(h.hlit), 5);
  w.bits(static_cast<std::uint32_t>(h.hdist), 5);
  w.bits(static_cast<std::uint32_t>(h.hclen), 4);
  if (counts_only) return;
  for (int j = 0; j < h.hclen + 4; ++j) {
    w.bits(static_cast<std::uint32_t>(h.cl_lengths[kCodeLengthOrder[j]]), 3);
  }
  const Code cl(std::vector<int>(h.cl_lengths.begin(), h.cl_lengths.end()));
  for (const ClItem& item : h.items) {
    if (item.word >= 0) {
      // The replacement word keeps the symbol's code length, and the extra bits below still follow
      // the symbol.
      w.code(static_cast<std::uint32_t>(item.word), cl.lengths.at(item.symbol));
    } else {
      cl.put(w, item.symbol);
    }
    const int extra_bits = item.symbol == 16   ? 2
                           : item.symbol == 17 ? 3
                           : item.symbol == 18 ? 7
                                               : 0;
    w.bits(static_cast<std::uint32_t>(item.extra), extra_bits);
  }
}

// Needs at least 257 literal/length entries and one distance entry, because the counts are sent
// less those bases. Lengths must be 0..15, since 16 and up would be read as repeat symbols.
DynamicHeader plain_header(const std::vector<int>& lit, const std::vector<int>& dist) {
  DynamicHeader h;
  h.hlit = static_cast<int>(lit.size()) - 257;
  h.hdist = static_cast<int>(dist.size()) - 1;
  h.hclen = 15;
  // 13 words of 4 bits and 6 of 5 bits: a complete code over all 19 symbols.
  for (int sym = 0; sym < 19; ++sym) h.cl_lengths[sym] = sym < 13 ? 4 : 5;
  for (int len : lit) h.items.push_back({len, 0});
  for (int len : dist) h.items.push_back({len, 0});
  return h;
}

// Item {18, 86} gives 97 zeros, and {16, 0} repeats the previous length three times. After a zero
// run last is 0, so a following 16 repeats zeros. Repeats may cross from the literal/length part
// into the distances.
std::vector<int> expand_items(const DynamicHeader& h) {
  std::vector<int> lengths;
  int last = 0;
  for (const ClItem& item : h.items) {
    if (item.symbol < 16) {
      lengths.push_back(last = item.symbol);
    } else if (item.symbol == 16) {
      lengths.insert(lengths.end(), 3 + item.extra, last);
    } else {
      lengths.insert(lengths.end(), (item.symbol == 17 ? 3 : 11) + item.extra, 0);
      last = 0;
    }
  }
  return lengths;
}

Bytes zlib_compress(const Bytes& data, const ZlibParams& p) {
  z_stream zs{};
  if (deflateInit2(&zs, p.level, Z_DEFLATED, p.window_bits, p.mem_level, p.strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  if (p.dictionary != nullptr &&
      deflateSetDictionary(&zs, p.dictionary->data(), static_cast<uInt>(p.dictionary->size())) !=
          Z_OK) {
    throw std::runtime_error("deflateSetDictionary failed");
  }
  // Room past zlib's bound, so that no wrapper field can make deflate stop short.
  Bytes out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64);
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  // A single call must finish the stream, which is why the output is sized in full beforehand.
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // The state is freed before rc is checked, so an unfinished deflate does not leak it.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

Bytes zlib_decompress(const Bytes& stream) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw std::runtime_error("inflateInit failed");
  Bytes out;
  std::array<std::uint8_t, 1 << 16> chunk;
  zs.next_in = const_cast<Bytef*>(stream.data());
  zs.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  // Input that ends early makes inflate return Z_BUF_ERROR once it can make no progress, which
  // ends the loop and leads to the throw. Bytes after the stream's end are ignored.
  while (rc == Z_OK) {
    zs.next_out = chunk.data();
    zs.avail_out = static_cast<uInt>(chunk.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - zs.avail_out));
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("zlib inflate failed");
  return out;
}

// When one output is a prefix of the other, the position is the shorter size: 3 for sizes 3 and 5.
std::string first_difference(const Bytes& got, const Bytes& want) {
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "equal";
  std::ostringstream o;
  o << "first difference at " << i << " (sizes " << got.size() << " and " << want.size() << ")";
  return o.str();
}

std::vector<std::filesystem::path> corpus_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (dir.empty() || !std::filesystem::is_directory(dir, ec)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".zz") files.push_back(entry.path());
  }
  // Directory iteration has no specified order; sorting keeps runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Decoded decode_with(Inflater& inflater, const Bytes& input, std::uint32_t start, Bytes output) {
  Decoded d;
  d.output = std::move(output);
  // The decoder writes straight into d.output, so whatever it leaves there on a raise is kept for
  // comparison. Raising is recognised by a non-empty message.
  d.error = raised_by([&] { inflater.zip_inflate(input, start, d.output); });
  d.raised = !d.error.empty();
  return d;
}

Decoded decode(const Bytes& input, bool careful_only) {
  Inflater inflater;
  inflater.zip_careful_only = careful_only;
  return decode_with(inflater, input);
}

Bytes padded(Bytes stream) {
  constexpr std::size_t kPadding = 4096;
  stream.insert(stream.end(), kPadding, 0xA5);
  return stream;
}

// The decoder keeps a raw pointer to input, which must therefore outlive the steps under test. pos
// is a byte index, and reading starts at that byte's lowest bit.
void prepare(Inflater& inflater, const Bytes& input, std::size_t pos) {
  // A decode of an empty stream sets the decoder up the way zip_inflate does
  // (window and all); then the fields are pointed at the bits under test.
  // The careful path fills the window in, as the steps expect it.
  static const Bytes kEmptyStream = {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF};
  Bytes none;
  const bool careful_only = inflater.zip_careful_only;
  // Set for this setup decode only; the caller's choice is restored right after it.
  inflater.zip_careful_only = true;
  inflater.zip_inflate(kEmptyStream, 0, none);
  inflater.zip_careful_only = careful_only;
  inflater.zip_window_pos = 0;
  inflater.zip_bit_buf = 0;
  inflater.zip_bit_count = 0;
  inflater.zip_block_type = -1;
  inflater.zip_last_block = false;
  inflater.zip_copy_length = 0;
  inflater.zip_copy_distance = 0;
  inflater.zip_lit_table = nullptr;
  inflater.zip_input = input.data();
  inflater.zip_input_size = input.size();
  inflater.zip_input_pos = pos;
}

std::size_t bits_consumed(const Inflater& inflater) {
  // Bytes already loaded count in full, less the bits still waiting in the buffer: 3 bytes loaded
  // with 5 bits left means 19 consumed.
  return inflater.zip_input_pos * 8 - static_cast<std::size_t>(inflater.zip_bit_count);
}

}  // namespace engine_test
