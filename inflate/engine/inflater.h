// The zlib stream decoder. An Inflater decodes a zlib stream held in a byte
// vector into another, in batches of ZIP_CHUNK_SIZE bytes, through a sliding
// window of 32,768 positions.
//
// Block state, carried in zip_block_type and zip_last_block across batches:
//
//   between blocks (-1) --header--> stored (0) / fixed (1) / dynamic (2)
//        ^                               |  data or end-of-block code done
//        +-------------------------------+
//   between blocks with zip_last_block set: the stream is finished.
//   Block type 3 is invalid and ends the decode.
//
// Errors: a few fixed messages are raised by throwing a pointer to a
// heap-allocated std::runtime_error, which the catcher owns and deletes.
// Other invalid data ends the decode quietly; the output then holds the whole
// batches appended before the failing one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inflate/core/huf_build.h"
#include "inflate/core/tables.h"

namespace tarrow {

// The most bytes one zip_inflate_chunk call produces.
inline constexpr std::int32_t ZIP_CHUNK_SIZE = 1024;

// Code lengths of a dynamic block: up to 286 literal/length and 30 distance.
inline constexpr std::int32_t kMaxLitCodes = 286;
inline constexpr std::int32_t kMaxDistCodes = 30;
using ZipCodeLengths = std::array<std::int32_t, kMaxLitCodes + kMaxDistCodes>;

// Makes room in output for `need` bytes after the first `produced`.
void zip_grow_output(std::vector<std::uint8_t>& output, std::size_t produced, std::size_t need);

// Throws the engine's error: a pointer to a new std::runtime_error.
[[noreturn]] void zip_raise(const char* message);

// The message that zip_inflate raises for the zlib header bytes cmf, flg, or
// nullptr when it accepts them.
const char* zip_header_error(std::uint8_t cmf, std::uint8_t flg);

// ---------------------------------------------------------------------------
// Using the engine in a program
//
// An Inflater decodes one whole zlib stream per call, from a byte vector into
// another. It is the engine of the program and of the library, whose users
// see only the C interface of tarrow.h (inflate/api/library.cpp); this header is
// the tree's own and is not installed.
//
// - zip_inflate decodes and throws on the errors below; zip_try_inflate
//   decodes the same way and returns how the decode ended instead.
// - Neither reads the stream's Adler-32 trailer: data damaged inside the
//   coded blocks can decode without any error. Call zip_check_trailer after
//   the decode to learn whether the output is what was compressed.
// - Errors: zip_inflate throws a pointer to a heap-allocated
//   std::runtime_error ("EOF": the input ends early; "Unsupported
//   compression.", "DICT", "FCHECK": a refused zlib header; a stored block's
//   length check; "HufBuild error"). The catcher owns the object and must
//   delete it: catch (const std::exception* e) { ...; delete e; }. Running
//   out of memory throws std::bad_alloc by value, as the standard library
//   does.
// - Other invalid data (a code that no symbol takes, a bad dynamic block
//   header, block type 3) stops the decode quietly: zip_inflate returns as
//   if the stream had ended, and zip_try_inflate reports ZipStatus::stopped.
// - The output: an error in the two header bytes (also "EOF" there) leaves
//   it untouched; an accepted header empties it (its capacity is kept and
//   reused). After a later error or a quiet stop it holds the whole
//   1,024-byte batches decoded before the batch in progress, never bytes of
//   the batch that failed.
// - Reuse: an Inflater can decode any number of streams in turn. It keeps its
//   32 KiB window and its tables; every decode starts afresh at the zlib
//   header. The input vector is borrowed and must stay unchanged from the
//   decode until zip_check_trailer has been called. A match that reaches back
//   before its stream's first byte (invalid data) copies zeros, in a new
//   Inflater and in a reused one alike.
// - Threads: an Inflater is used by one thread at a time; separate Inflaters
//   can decode on separate threads at once. adler32 is safe everywhere.
// - zip_count_output tells how many bytes a decode of a stream will produce,
//   without producing them, for sizing the output storage beforehand.
// - The other public members (zip_inflate_chunk, the block steps, the bit
//   input and the state fields) are the decoder's inner steps, public for
//   its tests; a program needs only the entry points above.

// How a zip_try_inflate decode ended.
enum class ZipStatus {
  finished,  // the final block ended
  stopped,   // invalid data stopped the decode quietly
  raised,    // an error was raised; message holds its text
};

struct ZipOutcome {
  ZipStatus status = ZipStatus::finished;
  std::string message;  // the raised error's message, else empty
};

// What zip_check_trailer found after the final block.
enum class ZipTrailer {
  absent,      // fewer than 4 bytes follow the final block
  matches,     // the 4 bytes there are the output's Adler-32
  differs,     // they are not: the stream or its trailer is damaged
  unfinished,  // the latest decode did not finish its stream
};
// ---------------------------------------------------------------------------

// How a decode into a caller's buffer (zip_inflate_into) ended.
enum class ZipIntoStatus {
  kFinished,    // the final block ended
  kInvalid,     // invalid data, also a match that reaches too far back
  kTruncated,   // the input ends before the stream does
  kOutputFull,  // the buffer is full and the stream goes on
  kNoMemory,
};

struct ZipIntoResult {
  ZipIntoStatus status = ZipIntoStatus::kFinished;
  std::size_t produced = 0;   // bytes at out that are the stream's, each right
  std::size_t input_end = 0;  // the first byte after the final block, or how far the decode read
};

// How the block loop of the fast decode ended.
enum class ZipEnd { kFinished, kStopped, kFull };

class FastDecoder;
struct ZipOutput;
struct ZipChecksum;
class ZipStream;

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Decodes the zlib stream whose header starts at input[start] into output,
  // which is emptied once the header is accepted. Throws as described above.
  void zip_inflate(const std::vector<std::uint8_t>& input, std::uint32_t start,
                   std::vector<std::uint8_t>& output);

  // The number of bytes that a decode of the zlib stream at input[start]
  // produces before it finishes or stops, found without producing them: the
  // codes are read, matches only counted. 0 for a refused header. It costs per
  // input bit, not per output byte, and leaves the window untouched.
  std::size_t zip_count_output(const std::vector<std::uint8_t>& input, std::uint32_t start);

  // Decodes the raw DEFLATE data at input[start..size) into out[0..capacity)
  // for the library's C interface, with the answers zlib gives: a match may
  // reach back through this decode's output and the last history_size bytes
  // of history (a preset dictionary, at most ZIP_WINDOW_SIZE) and no further,
  // a stream that ends right after its final block is complete, and the
  // result counts every byte decoded before an error. On the same engine as
  // zip_inflate, which is unaffected.
  // With checksum, the checksum of the bytes it produced (on every status)
  // is taken as they are decoded.
  ZipIntoResult zip_inflate_into(const std::uint8_t* input, std::size_t size, std::size_t start,
                                 std::uint8_t* out, std::size_t capacity,
                                 const std::uint8_t* history, std::size_t history_size,
                                 ZipChecksum* checksum = nullptr) noexcept;

  // ---- Library entry points (inflate/engine/outcome.cpp) -------------------------
  // zip_inflate without exceptions: the same decode, the same output and the
  // same state afterwards, with the end of the decode returned. The message
  // of a raised error (also of std::bad_alloc) is copied into the outcome and
  // the error object is deleted.
  ZipOutcome zip_try_inflate(const std::vector<std::uint8_t>& input, std::uint32_t start,
                             std::vector<std::uint8_t>& output) noexcept;

  // Checks the Adler-32 trailer of the stream that the latest decode
  // finished, against output, which must be that decode's output. The input
  // of that decode must still be alive and unchanged. The trailer starts at
  // the first byte boundary after the final block. Costs one pass over output.
  ZipTrailer zip_check_trailer(const std::vector<std::uint8_t>& output) const;

  // Set when the latest zip_inflate ended at the end of its final block.
  bool zip_finished = false;
  // -------------------------------------------------------------------------

  // Fills up to size bytes of buffer; 0 when the stream is finished, -1 for
  // invalid data.
  std::int32_t zip_inflate_chunk(std::uint8_t* buffer, std::int32_t size);

  // The block steps: each places up to room bytes at buffer[offset] onward and
  // returns how many, or -1 for invalid data. They run within a decode, after
  // zip_inflate_chunk has filled the window in.
  std::int32_t zip_inflate_stored(std::uint8_t* buffer, std::int32_t offset, std::int32_t room);
  std::int32_t zip_inflate_fixed(std::uint8_t* buffer, std::int32_t offset, std::int32_t room);
  std::int32_t zip_inflate_dynamic(std::uint8_t* buffer, std::int32_t offset, std::int32_t room);
  std::int32_t zip_inflate_codes(std::uint8_t* buffer, std::int32_t offset, std::int32_t room);

  // Bit input: a value of n bits (0..16) is need, peek, drop.
  void zip_need_bits(std::int32_t n) {
    while (zip_bit_count < n) {
      if (zip_input_pos >= zip_input_size) zip_raise("EOF");
      zip_bit_buf |= std::uint32_t{zip_input[zip_input_pos++]} << zip_bit_count;
      zip_bit_count += 8;
    }
  }
  std::uint32_t zip_peek_bits(std::int32_t n) const { return zip_bit_buf & zip_mask_bits[n]; }
  void zip_drop_bits(std::int32_t n) {
    zip_bit_buf >>= n;
    zip_bit_count -= n;
  }
  // The value of a code looked up in a one-level table, bits wide, whose
  // entries are all final (the code-length code's). With zip_soft_end the
  // lookup may reach past the end of the input, as zip_inflate_codes' may.
  std::int32_t zip_final_symbol(const HufTable& table, std::int32_t bits);

  // The decoder's state. Public so that tests can inspect it.
  std::unique_ptr<std::uint8_t[]> zip_window;    // ZIP_WINDOW_SIZE bytes, or none
  std::int32_t zip_window_pos = 0;               // next position to write
  std::unique_ptr<HufList> zip_fixed_lit_table;  // cached fixed tables, built once
  std::unique_ptr<HufList> zip_fixed_dist_table;
  std::int32_t zip_fixed_lit_bits = 0;
  std::int32_t zip_fixed_dist_bits = 0;
  std::uint32_t zip_bit_buf = 0;           // unread bits, next bit lowest
  std::int32_t zip_bit_count = 0;          // valid bits in zip_bit_buf, 0..23
  std::int32_t zip_block_type = -1;        // -1 between blocks, else BTYPE
  bool zip_last_block = false;             // the final block's header was read
  std::int32_t zip_copy_length = 0;        // bytes owed: rest of a match or stored block
  std::int32_t zip_copy_distance = 0;      // window position the pending match copies from
  const HufList* zip_lit_table = nullptr;  // current block's tables (not owned here)
  const HufList* zip_dist_table = nullptr;
  std::int32_t zip_lit_bits = 0;
  std::int32_t zip_dist_bits = 0;
  const std::uint8_t* zip_input = nullptr;  // borrowed for one decode
  std::size_t zip_input_size = 0;
  std::size_t zip_input_pos = 0;

  // Owners of the tables that the latest dynamic block built. A new build
  // replaces them only after it has taken their place as the current tables,
  // so no table is released while it is current and the memory of a stream of
  // many dynamic blocks stays that of one.
  std::unique_ptr<HufList> zip_dynamic_lit_list;
  std::unique_ptr<HufList> zip_dynamic_dist_list;

  // Test switch: decode with the careful path alone. The default decode takes
  // a faster path where it can, with the same results.
  bool zip_careful_only = false;

  // Window positions from here on were never written and read as 0. A new
  // window is not filled in at allocation: its zeros are written only once
  // the careful path or a later decode can read them (zip_fill_window), so a
  // single decode that finishes on the fast path never pays for them.
  std::int32_t zip_window_unfilled = 0;

  // The decode into a caller's buffer (zip_inflate_into) sets these; every
  // other decode clears them.
  // zip_strict: a match may reach back zip_history bytes before the stream's
  // first byte, and zip_reach bytes before the current batch's first byte.
  bool zip_strict = false;
  std::size_t zip_history = 0;
  std::size_t zip_reach = 0;
  // zip_soft_end: a code lookup may look past the end of the input, which
  // reads as zip_pad_bits zero bits; only a code that ends within the input
  // is taken, and the padding is gone again once it is.
  bool zip_soft_end = false;
  std::int32_t zip_pad_bits = 0;

 private:
  // The streaming decode (inflate/formats/stream.cpp) drives the block steps itself.
  friend class ZipStream;

  // The fast decoder of blocks with codes, made by the first default decode.
  std::unique_ptr<FastDecoder> zip_fast;

  void zip_start_stream(const std::vector<std::uint8_t>& input, std::uint32_t start);
  void zip_read_block_header();
  std::int32_t zip_read_stored_length();

  bool zip_read_code_lengths(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd);
  bool zip_fast_code_lengths(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd);
  template <typename Bits>
  bool zip_read_lengths(Bits& bits, ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd);
  bool zip_build_dynamic(ZipCodeLengths& lengths, std::int32_t nl, std::int32_t nd);

  void zip_start_input(const std::uint8_t* input, std::size_t size, std::size_t start);
  void zip_fill_window();
  void zip_inflate_careful(std::vector<std::uint8_t>& output);
  void zip_inflate_fast(std::vector<std::uint8_t>& output);
  ZipEnd zip_fast_blocks(ZipOutput& out, bool& tail);
  bool zip_fast_stored(ZipOutput& out);
  bool zip_fast_dynamic(ZipCodeLengths& lengths, std::int32_t& nl, std::int32_t& nd);
  ZipEnd zip_careful_rest(ZipOutput& out);
  ZipEnd zip_careful_tail(ZipOutput& out);
  ZipEnd zip_careful_fixed(ZipOutput& out);
  ZipEnd zip_careful_probe(ZipOutput& out);
  std::int32_t zip_careful_batch(ZipOutput& out, std::uint8_t* buffer, std::int32_t size);
  void zip_sync_window(const ZipOutput& out);
  void zip_end_window(const ZipOutput& out);
  void zip_use_history(const std::uint8_t* history, std::size_t size);
  ZipIntoResult zip_decode_into(ZipOutput& out);

  const HufNode* zip_decode_symbol(const HufList* table, std::int32_t bits);
  template <bool SoftEnd>
  const HufNode* zip_lookup_symbol(const HufList* table, std::int32_t bits);
  template <bool SoftEnd>
  void zip_need_lookup_bits(std::int32_t n);
  template <bool SoftEnd>
  void zip_drop_code_bits(std::int32_t n);
  bool zip_count_block(std::size_t& count);
  bool zip_count_codes(std::size_t& count);
  void zip_copy_pending(std::uint8_t* buffer, std::int32_t& n, std::int32_t size);
  std::uint8_t zip_stored_byte();
};

}  // namespace tarrow
