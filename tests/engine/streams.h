// Helpers for the engine tests: a DEFLATE bit writer and canonical codes to
// hand-build streams, zlib as compressor and reference decoder, and decodes
// that capture the engine's raised message.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "inflate/engine/inflater.h"

namespace engine_test {

using Bytes = std::vector<std::uint8_t>;

// Packs bits least significant first, as DEFLATE does.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count);
  // A Huffman code word: its first (most significant) bit is sent first.
  void code(std::uint32_t word, int length);
  void align();                   // zero bits up to the next byte boundary
  void bytes(const Bytes& data);  // whole bytes; the writer must be aligned
  std::size_t bit_count() const { return out_.size() * 8 + pending_; }
  Bytes take() const;  // the bytes so far, a partial last byte zero-padded

 private:
  Bytes out_;
  std::uint32_t acc_ = 0;
  int pending_ = 0;
};

// The canonical code words of RFC 1951 for a set of code lengths (0 = no
// code), each word held with its first bit most significant.
std::vector<std::uint32_t> canonical_words(const std::vector<int>& lengths);

// A prefix code given by its lengths.
struct Code {
  explicit Code(std::vector<int> code_lengths);
  void put(BitWriter& w, int symbol) const;
  std::vector<int> lengths;
  std::vector<std::uint32_t> words;
};

const Code& fixed_lit_code();   // all 288 symbols, 286 and 287 included
const Code& fixed_dist_code();  // 32 five-bit codes, 30 and 31 included

inline constexpr int kEndOfBlock = 256;

void zlib_header(BitWriter& w);  // 78 01
void block_header(BitWriter& w, bool final, int type);
void stored_block(BitWriter& w, bool final, const Bytes& data);
// A length (3..258) or distance (1..32,768) as its symbol plus extra bits.
void put_length(BitWriter& w, const Code& lit, int length);
void put_distance(BitWriter& w, const Code& dist, int distance);
void fixed_match(BitWriter& w, int length, int distance);
inline void fixed_symbol(BitWriter& w, int symbol) {
  fixed_lit_code().put(w, symbol);
}

// One code-length symbol of a dynamic header, with the value of its extra bits.
struct ClItem {
  int symbol = 0;
  int extra = 0;
  int word = -1;  // when set, sent instead of the symbol's own code word
};

// The rest of a dynamic block's header, after BFINAL and BTYPE, field by field.
struct DynamicHeader {
  int hlit = 0;
  int hdist = 0;
  int hclen = 15;
  std::array<int, 19> cl_lengths{};  // by code-length symbol
  std::vector<ClItem> items;         // the coded literal/length and distance lengths
};

// Writes HLIT, HDIST, HCLEN, the first hclen + 4 code-length code lengths and
// the items. Stops after the counts when counts_only is set.
void put_dynamic_header(BitWriter& w, const DynamicHeader& h, bool counts_only = false);
// A header that sends every length as itself, with a code-length code that
// covers all 19 symbols.
DynamicHeader plain_header(const std::vector<int>& lit, const std::vector<int>& dist);
// The literal/length and distance lengths that the items describe, as one sequence.
std::vector<int> expand_items(const DynamicHeader& h);

// zlib's deflate with the given settings, and zlib's inflate as the reference.
struct ZlibParams {
  int level = 6;
  int window_bits = 15;
  int mem_level = 8;
  int strategy = 0;                   // Z_DEFAULT_STRATEGY
  const Bytes* dictionary = nullptr;  // deflateSetDictionary before the data
};
Bytes zlib_compress(const Bytes& data, const ZlibParams& p = {});
Bytes zlib_decompress(const Bytes& stream);

// "equal", or where two outputs first differ, for a readable failure.
std::string first_difference(const Bytes& got, const Bytes& want);

// The *.zz files of a folder in name order; none when the folder is not
// given or not there.
std::vector<std::filesystem::path> corpus_files(const std::filesystem::path& dir);
Bytes read_file(const std::filesystem::path& path);

// The result of one zip_inflate.
struct Decoded {
  Bytes output;
  std::string error;    // the raised message
  bool raised = false;  // false: the decode returned (finished or stopped quietly)
};
Decoded decode_with(tarrow::Inflater& inflater, const Bytes& input, std::uint32_t start = 0,
                    Bytes output = {});
Decoded decode(const Bytes& input, bool careful_only = false);
// The stream followed by bytes that a decode never reads (it stops at the end
// of the final block or at invalid data); they give a decoder that needs input
// margin room to take its fast route up to the point under test.
Bytes padded(Bytes stream);
// Runs f and returns the message it raised the engine's way, or "" if none.
template <typename F>
std::string raised_by(F&& f) {
  try {
    f();
  } catch (const std::exception* e) {
    std::string message = e->what();
    delete e;
    return message;
  }
  return "";
}

// Points a decoder at raw DEFLATE bits, as zip_inflate leaves it just after
// the zlib header: window allocated, per-decode state reset.
void prepare(tarrow::Inflater& inflater, const Bytes& input, std::size_t pos = 0);
std::size_t bits_consumed(const tarrow::Inflater& inflater);

}  // namespace engine_test
