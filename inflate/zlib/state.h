// The state of one zlib-interface decode, kept behind z_stream::state, and
// the state machine that inflate() and inflateBack() run over it. The modes
// follow the stream in order; each one takes input bytes only as its bits
// are needed, so that a call can stop between any two of them and the
// counters say exactly how far the decode has got.
//
//   header (zlib or gzip fields, dictionary id) -> kType
//   kType -> stored (kStored, kCopy) | codes (kTable..kCodeLens, kLen..kLit)
//         -> kType ... last block -> trailer (kCheck, kLength) -> kDone
//
// Any fault goes to kBad, where it stays.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "inflate/fast/fast_decoder.h"
#include "inflate/fast/fast_table.h"
#include "inflate/zlib/careful_code.h"

namespace tarrow::zc {

enum class Mode : std::uint8_t {
  kHead, kFlags, kTime, kOs, kExtraLength, kExtra, kName, kComment, kHeaderCrc,
  kDictId, kDict,
  kType, kTypeDo, kStored, kCopyStart, kCopy, kTable, kLenLens, kCodeLens,
  kLenStart, kLen, kLenExt, kDist, kDistExt, kMatch, kLit,
  kCheck, kLength, kDone,
  kBad, kMem, kSync,
};

// The window: the last 32 KiB of output (kHistory), whatever the stream's
// window size, so that the fast decoder can read matches from it, kept in
// one piece before the window's end in a buffer with kNearRoom more: a call
// with that little room decodes right after the history and copies its
// output out, so that its matches find the history as the output's own
// start rather than elsewhere (inflate).
inline constexpr std::size_t kHistory = 32768;
inline constexpr std::size_t kNearRoom = 65536;
inline constexpr std::size_t kWindowBuffer = kHistory + kNearRoom;

// wrap's bits, as zlib.h's windowBits choose them.
inline constexpr int kWrapZlib = 1;
inline constexpr int kWrapGzip = 2;
inline constexpr int kWrapCheck = 4;

// Which of a dynamic header's codes inflateCodesUsed still has to count.
enum class CodesPending : std::uint8_t { kNone, kLiterals, kBoth };

// The fast decoder and its tables, held in the state itself, so that a
// program's allocator sees the calls that zlib's inflate makes: the state,
// then the window. A copy starts with neither filled: the block in progress
// goes on on the careful path until the next one.
struct FastPart {
  FastTables tables;
  FastDecoder decoder;

  FastPart() { decoder.lend_tables(&tables); }
  FastPart(const FastPart&) : FastPart() {}
  FastPart& operator=(const FastPart&) { return *this; }
};

struct State {
  z_stream* strm = nullptr;  // the stream this state belongs to
  Mode mode = Mode::kHead;
  bool last = false;       // the current block is the stream's last
  bool havedict = false;
  int wrap = 0;
  int flags = -1;          // gzip: the method and flag bytes; 0 zlib; -1 no header yet
  std::uint32_t check = 0; // Adler-32 or CRC-32 of the output so far
  std::uint64_t total = 0; // output bytes of the stream, for gzip's ISIZE
  std::uint64_t read = 0;  // input bytes of the stream, for the choice of a near call
  gz_header* head = nullptr;

  // The window: wbits as zlib sizes it (whave counts at most 2^wbits bytes
  // of history), the buffer that holds it (kWindowBuffer bytes, or
  // nullptr), and window_end, where the history ends in it: always at least
  // kHistory. window_made: zlib would have made its window.
  std::int32_t wbits = 0;
  bool window_made = false;
  std::uint32_t whave = 0;
  std::uint8_t* window = nullptr;
  std::size_t window_end = kHistory;

  // The bit buffer between calls.
  std::uint64_t hold = 0;
  std::uint32_t bits = 0;

  // The item in progress: a stored block's or header field's bytes left, a
  // match's length and distance, a code's extra bits; `was` the match's
  // whole length and `back` the bits taken since the symbol began (-1
  // between blocks), for inflateMark.
  std::uint32_t length = 0;
  std::uint32_t offset = 0;
  std::uint32_t extra = 0;
  std::uint32_t was = 0;
  std::int32_t back = -1;
  bool back_quiet = false;  // zlib decodes the symbol in progress in its fast loop
  bool prev_quiet = false;  // ... and the one before it
  std::uint32_t fast_entry = 0;  // inflateBack: output in the window when that loop began
  // inflateBack: zlib's fast loop as it reads its input, to know where it
  // leaves it: the loop takes two bytes when its bit buffer holds fewer
  // than 15 bits before a code and a byte at a time for extra bits, and
  // stops after a symbol once it has read to within 5 bytes of the input
  // it began with or the room is under 258 bytes.
  struct BackLoop {
    bool on = false;
    std::uint32_t read = 0;   // bytes read since it began
    std::uint32_t bits = 0;   // bits in its buffer
    std::uint32_t input = 0;  // input it began with
  } back_loop;
  bool back_symbol = false;  // inflateBack: a symbol begun by the modes is not done

  // The dynamic block header: counts, lengths read so far, and the codes.
  std::uint32_t nlen = 0;
  std::uint32_t ndist = 0;
  std::uint32_t ncode = 0;
  std::uint32_t have = 0;
  std::uint8_t lens[320] = {};
  std::uint32_t codes_used = 0;
  CodesPending codes_pending = CodesPending::kNone;  // tables counted on demand
  bool fixed_block = false;
  CarefulCode lit_own;
  CarefulCode dist_own;
  const CarefulCode* lit_code = nullptr;
  const CarefulCode* dist_code = nullptr;

  // The fast decoder of the current block: its tables are filled when the
  // block's first symbols are decoded with enough input and room for it.
  FastPart fast;
  bool fast_built = false;   // fast holds the current block's code
  bool fast_refused = false; // the fast tables do not take this block's code

  // Where fast_small decodes; small_refused: it did not fit this call.
  static constexpr std::size_t kScratchSize = 4096;
  std::uint8_t scratch[kScratchSize];
  bool small_refused = false;

  // inflateBack: the caller's window is the output; back_wrapped: it has
  // been filled once, so every distance up to its size is history.
  bool back_mode = false;
  std::uint8_t* back_window = nullptr;
  std::uint32_t back_size = 0;
  bool back_wrapped = false;
};

// One call's input and output. begin is where this call's output began (in
// inflateBack, the window's start); check_from the first output byte not yet
// in `check` and `total`.
struct Call {
  BitReader in;
  std::uint8_t* begin;
  std::uint8_t* put;
  std::size_t left;
  std::uint8_t* check_from;
  // The first output byte the window takes at the call's end: zlib's
  // trailer check counts the output before it as done, window and all.
  std::uint8_t* window_from;
  int flush;
  int ret;
  bool bare;  // return ret at once, without the accounting of a call's end
  // The output goes to the window's end (begin), right after the history,
  // to be copied out when the call ends.
  bool near = false;
};

// Runs the machine until it has to leave: the input is used up where more
// is needed, the output is full where a byte must be written, the stream
// ended, a fault, or a stop that flush asks for. call.ret holds the code.
void run(State& s, Call& call);

// Counts the entries of zlib's tables for the last dynamic header, where
// that is still to do (inflateCodesUsed).
void count_codes(State& s);

// Adds the output since check_from to the checksum and the total.
void account(State& s, Call& call);

// The bytes of history before this call's first output byte.
std::size_t history_reach(const State& s, const Call& call);

}  // namespace tarrow::zc
