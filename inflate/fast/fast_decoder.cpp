// The fast decoder: its tables, the choice of loop, and the decode of a
// block's codes by the fast loop while the input has room for its look-ahead,
// then by an entry-by-entry tail on the same tables.
#include "inflate/fast/fast_decoder.h"

#include <algorithm>
#include <atomic>

#include "inflate/core/huf_build.h"
#include "inflate/core/tables.h"
#include "inflate/fast/fast_loop.h"

// glibc's header declares its inline tests with C's _Bool, which GCC accepts
// in C++ and Clang does not: Clang builds keep the compiler runtime's probe.
#if defined(TARROW_BMI2_LOOP) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define TARROW_GLIBC_CPU_FEATURES 1
#endif

namespace tarrow {

namespace {

using namespace fast_loop;

// The packed tables also decode the last bytes of the input, an entry at a
// time and refilled byte by byte, while the careful path could not run out of
// input within the entry. For a code it asks, level by level, for each table's
// full width, and the widths along a path add up to no more than the longest
// code; the extra bits follow. So a literal/length entry of `used` bits needs
// at most max(longest, used) bits, and one that starts with a literal and goes
// on with a second code at most used - 1 + longest, as its first code has at
// most used - 1 bits. A distance needs max(longest, its bits) after that.
// literals: how many a literal entry holds (for other entries, bit 12 tells).
std::uint32_t careful_need(std::uint32_t e, std::uint32_t literals, std::uint32_t used,
                           std::uint32_t longest) {
  const bool joined = (e & FAST_LENGTH) != 0 ? (e & FAST_ONE_LITERAL) != 0 : literals == 2;
  if (joined) return used - 1 + longest;
  return used > longest ? used : longest;
}

// Reads the entry for the code at the front of bitbuf, following a link;
// used counts the bits taken, bitbuf is left after the link.
inline std::uint32_t lookup(const std::uint32_t* table, std::uint64_t mask, std::uint64_t& bitbuf,
                            std::uint32_t& used) {
  std::uint32_t e = table[bitbuf & mask];
  if ((e & FAST_LINK) == FAST_LINK) {
    used += e & 0xFF;
    bitbuf >>= e & 0xFF;
    e = table[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
  }
  return e;
}

// The most bytes that copy_match writes beyond a match's end.
constexpr std::size_t kCopyOverrun = 48;

// Writes the n literals of entry e and not a byte more, for the last bytes of
// a fixed buffer.
std::uint8_t* put_exact_literals(std::uint8_t* out, std::uint32_t e, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(e >> (16 + 8 * i));
  return out + n;
}

// Copies a match within this decode's output, writing nothing beyond its end
// where the buffer ends within copy_match's overrun.
std::uint8_t* copy_exact(std::uint8_t* out, const std::uint8_t* begin, const std::uint8_t* end,
                         std::uint32_t length, std::uint32_t distance) {
  if (static_cast<std::size_t>(end - out) >= length + kCopyOverrun) {
    return copy_match(out, begin, length, distance);
  }
  for (std::uint32_t i = 0; i < length; ++i)
    out[i] = out[i - static_cast<std::ptrdiff_t>(distance)];
  return out + length;
}

// far_copy byte by byte, writing nothing beyond the match, for the last bytes
// of a fixed buffer.
std::uint8_t* far_copy_exact(std::uint8_t* out, const std::uint8_t* begin, const LoopTables& tables,
                             std::uint32_t length, std::uint32_t distance) {
  const auto at = static_cast<std::ptrdiff_t>(out - begin);
  if (distance - static_cast<std::size_t>(at) > tables.reach) return nullptr;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::ptrdiff_t from = at + i - static_cast<std::ptrdiff_t>(distance);
    if (from >= 0) {
      out[i] = begin[from];
    } else {
      out[i] =
          tables.window == nullptr
              ? 0
              : tables.window[(static_cast<std::ptrdiff_t>(tables.base) + from) & ZIP_WINDOW_MASK];
    }
  }
  return out + length;
}

// Decodes entries until the block ends, a code is invalid, the output is
// within kOutputSlack of its limit, or an entry might take the careful path
// beyond the end of the input (kCareful: nothing of that entry is taken).
// Here bitsleft is a plain count and in_limit the end of the input. With
// out_end set (the last bytes of a fixed buffer) it writes exactly the
// decoded bytes and stops with kOutput before an entry whose bytes do not
// fit, taking nothing of it.
LoopStop tail_loop(LoopState& st, const LoopTables& tables) {
  const auto lit_longest = static_cast<std::uint32_t>(tables.packed->lit_longest);
  const auto dist_longest = static_cast<std::uint32_t>(tables.packed->dist_longest);
  const bool exact = st.out_end != nullptr;
  const auto room = [&] { return static_cast<std::size_t>(st.out_end - st.out); };
  for (;;) {
    if (!exact && st.out >= st.out_limit) return LoopStop::kOutput;
    while (st.bitsleft <= 56 && st.in < st.in_limit) {
      st.bitbuf |= std::uint64_t{*st.in++} << st.bitsleft;
      st.bitsleft += 8;
    }
    const std::uint64_t avail = st.bitsleft + 8 * static_cast<std::uint64_t>(st.in_limit - st.in);
    // Past this test the code lies wholly within the input, so the bits
    // beyond its end, zeros here, do not change which entry it finds.
    if (avail < lit_longest) return LoopStop::kCareful;

    std::uint64_t bitbuf = st.bitbuf;
    std::uint32_t used = 0;
    std::uint32_t e = lookup(tables.packed->lit, kLitMask, bitbuf, used);
    const std::uint32_t literals = literal_count(e);
    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_END_OF_BLOCK) != FAST_END_OF_BLOCK) return LoopStop::kInvalid;
      used += e & 0xFF;
      st.bitbuf = bitbuf >> (e & 0xFF);
      st.bitsleft -= used;
      return LoopStop::kEndOfBlock;
    }
    const std::uint64_t saved = bitbuf;
    used += e & 0xFF;
    bitbuf >>= e & 0xFF;
    const std::uint32_t lit_need = careful_need(e, literals, used, lit_longest);
    if (lit_need > avail) return LoopStop::kCareful;
    if ((e & FAST_LENGTH) == 0) {
      if (exact && room() < literals) return LoopStop::kOutput;
      st.bitbuf = bitbuf;
      st.bitsleft -= used;
      st.out =
          exact ? put_exact_literals(st.out, e, literals) : put_literal_count(st.out, e, literals);
      continue;
    }

    const std::uint32_t length = entry_length(e, saved);
    const std::uint32_t first = (e >> FAST_LITERAL_SHIFT) & 1;  // a literal before the length
    if (exact && room() < first + length) {
      // The careful path splits the match at the buffer's end; only the
      // literal before it, whose distance is still to be read, may not fit.
      return LoopStop::kOutput;
    }
    if (used + dist_longest > avail) return LoopStop::kCareful;
    std::uint32_t dist_used = 0;
    const std::uint32_t d = lookup(tables.packed->dist, kDistMask, bitbuf, dist_used);
    if (d & FAST_EXCEPTIONAL) {
      // A literal before the invalid distance is still output, as the
      // careful path outputs it before it reads the distance.
      st.out = exact ? put_exact_literals(st.out, e, first) : put_literals(st.out, e);
      return LoopStop::kInvalid;
    }
    dist_used += d & 0xFF;
    if (used + (dist_used > dist_longest ? dist_used : dist_longest) > avail) {
      return LoopStop::kCareful;
    }
    const std::uint32_t distance = entry_value(d, bitbuf);
    st.bitbuf = bitbuf >> (d & 0xFF);
    st.bitsleft -= used + dist_used;
    st.out = exact ? put_exact_literals(st.out, e, first) : put_literals(st.out, e);
    if (is_far(st.out, st.begin, distance)) {
      // far_copy may write up to 15 bytes past the match.
      std::uint8_t* const end = exact && room() < length + kCopyOverrun
                                    ? far_copy_exact(st.out, st.begin, tables, length, distance)
                                    : far_copy(st.out, st.begin, tables, length, distance);
      if (end == nullptr) return LoopStop::kInvalid;
      st.out = end;
    } else if (exact) {
      st.out = copy_exact(st.out, st.begin, st.out_end, length, distance);
    } else {
      st.out = copy_match(st.out, st.begin, length, distance);
    }
  }
}

[[gnu::aligned(64)]] LoopStop run_generic(LoopState& st, const LoopTables& tables) {
  return run_for_tables(st, tables);
}

[[gnu::aligned(64)]] LoopStop run_generic_fixed(LoopState& st, const LoopTables& tables) {
  return run_fixed(st, tables);
}

using LoopFunction = LoopStop (*)(LoopState&, const LoopTables&);

// Builds without the BMI2 loop (TARROW_BMI2_LOOP unset) have the generic one
// only. The GNU C library has read the processor's features before any
// constructor runs; asking it spares the compiler runtime's own probe, which
// runs CPUID several times at every start (about 7 microseconds each where a
// hypervisor traps it).
bool have_bmi2() {
#if defined(TARROW_BMI2_LOOP) && defined(TARROW_GLIBC_CPU_FEATURES)
  return CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(BMI1);
#elif defined(TARROW_BMI2_LOOP)
  return __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("bmi");
#else
  return false;
#endif
}

LoopFunction loop_function(ZipFastLoop loop) {
#ifdef TARROW_BMI2_LOOP
  if (loop == ZipFastLoop::kBmi2) return run_bmi2;
#endif
  (void)loop;
  return run_generic;
}

std::atomic<LoopFunction> selected_loop{
    loop_function(have_bmi2() ? ZipFastLoop::kBmi2 : ZipFastLoop::kGeneric)};

// The selected loop, or its copy for the fixed code.
LoopFunction loop_for(const LoopTables& tables) {
  const LoopFunction loop = selected_loop.load(std::memory_order_relaxed);
  if (!tables.packed->fixed) return loop;
#ifdef TARROW_BMI2_LOOP
  if (loop == run_bmi2) return run_bmi2_fixed;
#endif
  return run_generic_fixed;
}

// Runs a loop until it stops for anything but room, growing the output in
// between; a fixed buffer that has no more room ends it with kOutput.
LoopStop run_with_room(LoopFunction loop, LoopState& st, const LoopTables& tables, ZipOutput& out) {
  LoopStop stop = LoopStop::kOutput;
  while (stop == LoopStop::kOutput && out.room(kOutputSlack + 1)) {
    st.begin = out.data;
    st.out = st.begin + out.produced;
    std::size_t limit = out.capacity;
    if (out.checksum != nullptr)
      limit = std::min(limit, out.produced + kOutputSlack + kChecksumStep);
    st.out_limit = st.begin + limit - kOutputSlack;
    stop = loop(st, tables);
    out.produced = static_cast<std::size_t>(st.out - st.begin);
    out.catch_up();
  }
  return stop;
}

// Runs the fast loop, or the tail loop, from in's bit position and gives back
// the whole bytes that the bit buffer holds but did not use.
LoopStop run_from(FastInput& in, bool tail, const LoopTables& tables, ZipOutput& out) {
  LoopState st{};
  st.in = in.data + in.pos;
  st.in_limit = in.data + in.size - (tail ? 0 : FAST_INPUT_SLACK);
  st.bitbuf = in.bit_buf;
  st.bitsleft = static_cast<std::uint32_t>(in.bit_count);
  LoopStop stop = LoopStop::kOutput;
  if (tail && out.vector == nullptr) {
    // The last bytes of a fixed buffer, written exactly.
    st.begin = out.data;
    st.out = st.begin + out.produced;
    st.out_end = st.begin + out.capacity;
    stop = tail_loop(st, tables);
    out.produced = static_cast<std::size_t>(st.out - st.begin);
  } else {
    stop = run_with_room(tail ? tail_loop : loop_for(tables), st, tables, out);
  }
  in.pos = static_cast<std::size_t>(st.in - in.data) - (st.bitsleft >> 3);
  in.bit_count = static_cast<std::int32_t>(st.bitsleft & 7);
  in.bit_buf = static_cast<std::uint32_t>(low_bits(st.bitbuf, st.bitsleft & 7));
  return stop;
}

// The fixed code's distance table has the 30 codes that distances take.
constexpr std::int32_t kFixedDistCodes = 30;

// A dynamic block's literal/length table gets entries for code pairs only
// where this much input is left: a stream shorter than that decodes faster
// without building them.
constexpr std::size_t kPairsInputMin = 2048;

// Entries of two codes pay only where lookups find them often enough to make
// up for the loop that handles them, which is slower per entry. How often is
// estimated from the code itself: a code of b bits stands for a share 2^-b of
// the data, so the first-level slots that pairs would fill are the share of
// lookups that would find one. Counted in 1/2048ths of the slots: in the
// benchmark corpus the codes of text blocks come out above 70 (most well
// above 100), those of compressed or binary data often at 0 (no literal pair
// fits in 11 bits at all) or below.
constexpr std::uint32_t kPairsShareMin = 64;

bool pairs_pay(const std::int32_t* lengths, std::int32_t nl) {
  // The literal codes, those of the literals below 128 (the ones that can
  // come second) and the length codes, of each length.
  std::int32_t literals[FAST_MAX_CODE_BITS + 1] = {};
  std::int32_t low_literals[FAST_MAX_CODE_BITS + 1] = {};
  std::int32_t matches[FAST_MAX_CODE_BITS + 1] = {};
  fast_count_lengths(lengths, 256, literals);
  fast_count_lengths(lengths, 128, low_literals);
  fast_count_lengths(lengths + 257, nl - 257, matches);
  // A literal of a bits pairs with every code of at most 11 - a bits that can
  // come second, one of b bits filling 2^(11 - a - b) of its slots: seconds[w]
  // sums those shares for w = 11 - a, each length one bit wider doubling the
  // shorter ones'. Over-subscribed codes, refused later, could count past 32
  // bits.
  std::uint64_t seconds[FAST_LIT_BITS] = {};
  for (std::int32_t w = 1; w < FAST_LIT_BITS; ++w) {
    seconds[w] = 2 * seconds[w - 1] + low_literals[w] + matches[w];
  }
  std::uint64_t share = 0;
  for (std::int32_t a = 1; a < FAST_LIT_BITS; ++a) {
    share += literals[a] * seconds[FAST_LIT_BITS - a];
  }
  return share >= kPairsShareMin;
}

}  // namespace

bool zip_select_fast_loop(ZipFastLoop loop) {
  if (loop == ZipFastLoop::kAuto) loop = have_bmi2() ? ZipFastLoop::kBmi2 : ZipFastLoop::kGeneric;
  if (loop == ZipFastLoop::kBmi2 && !have_bmi2()) return false;
  selected_loop.store(loop_function(loop), std::memory_order_relaxed);
  return true;
}

ZipFastLoop zip_fast_loop() {
  return selected_loop.load(std::memory_order_relaxed) == run_generic ? ZipFastLoop::kGeneric
                                                                      : ZipFastLoop::kBmi2;
}

namespace {

// The fixed code's tables, filled on first use and then shared by every
// decoder in the process, since they never change: compressors write short
// inputs as fixed blocks, and a fresh Inflater for each such stream would
// otherwise allocate and fill 35 KB of tables for a few hundred bytes of
// output. Static storage rather than the heap, so that a decode allocates the
// same blocks whether or not it is the process's first.
const FastTables& fixed_tables() {
  static FastTables tables;
  static const bool filled = [] {
    std::int32_t lengths[ZIP_FIXED_LIT_SYMBOLS];
    for (std::int32_t i = 0; i < ZIP_FIXED_LIT_SYMBOLS; ++i) lengths[i] = zip_fixed_lit_length(i);
    tables.lit_longest =
        fast_build(tables.lit, FAST_LIT_BITS, lengths, ZIP_FIXED_LIT_SYMBOLS, true, false).longest;
    std::fill_n(lengths, kFixedDistCodes, ZIP_FIXED_DIST_LENGTH);
    tables.dist_longest =
        fast_build(tables.dist, FAST_DIST_BITS, lengths, kFixedDistCodes, false, false).longest;
    tables.fixed = true;
    return true;
  }();
  (void)filled;
  return tables;
}

}  // namespace

FastDecoder::FastDecoder() = default;
FastDecoder::~FastDecoder() = default;

void FastDecoder::use_fixed() {
  current_ = &fixed_tables();
}

// The tests are the careful ones: the same code classes decide, on the same
// code lengths. Every entry that a decode can reach is written by the build,
// so a reused table is not cleared first.
bool FastDecoder::use_dynamic(const std::int32_t* lengths, std::int32_t nl, std::int32_t nd,
                              std::size_t input_left) {
  current_ = nullptr;
  if (lent_ == nullptr && !dynamic_) dynamic_.reset(new FastTables);
  FastTables& t = lent_ != nullptr ? *lent_ : *dynamic_;
  const bool pairs = input_left >= kPairsInputMin && pairs_pay(lengths, nl);
  const FastCode lit = fast_build(t.lit, FAST_LIT_BITS, lengths, nl, true, pairs);
  t.pairs = pairs;
  if (lit.status != HUF_COMPLETE) return false;
  const FastCode dist = fast_build(t.dist, FAST_DIST_BITS, lengths + nl, nd, false, false);
  t.lit_longest = lit.longest;
  t.dist_longest = dist.longest;
  // Without distance codes only a code of literals alone (nl 257) can decode.
  const bool accepted = dist.status == FAST_NO_CODES ? nl <= 257 : dist.status == HUF_COMPLETE;
  if (accepted) current_ = &t;
  return accepted;
}

// The fast loop while the input has room for its look-ahead, then the tail
// loop to the end of the input.
FastDecoder::Stop FastDecoder::decode(FastInput& in, ZipOutput& out, const FastHistory& history,
                                      bool fill_up) {
  const LoopTables tables{current_, history.window, history.reach, history.base};
  LoopStop stop = LoopStop::kInput;
  if (in.size - in.pos >= FAST_INPUT_SLACK) stop = run_from(in, false, tables, out);
  // A fixed buffer too full for the fast loop's look-ahead is filled up by
  // the tail loop.
  if (stop == LoopStop::kInput || (stop == LoopStop::kOutput && out.vector == nullptr && fill_up)) {
    stop = run_from(in, true, tables, out);
  }
  switch (stop) {
    case LoopStop::kEndOfBlock:
      return Stop::kEndOfBlock;
    case LoopStop::kInvalid:
      return Stop::kInvalid;
    default:
      return Stop::kCareful;
  }
}

}  // namespace tarrow
