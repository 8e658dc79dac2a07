// The fast loop for blocks with codes: a 64-bit bit buffer refilled a word at
// a time, packed tables, several literals per refill, and matches copied from
// the output itself.
#include <bit>
#include <cstring>

#include "inflate/inflater.h"

// A word load puts the stream's first byte lowest only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "the fast loop needs a little-endian host");

namespace {

// Entry conditions of one loop iteration, checked at its top:
// - Input: at least FAST_INPUT_SLACK (16) bytes remain after `in`. An
//   iteration refills once, loading 8 bytes and advancing at most 7, so it
//   never reads past the input.
// - Bits: every iteration starts after a refill, with at least 56 bits. It
//   consumes at most two literal entries of 15 bits, or an entry of 20 (a
//   code of 15 bits and 5 extra bits) and a distance of 28 (15 and 13): 48
//   bits in all.
// - End of input: the careful path asks for at most 16 bits beyond a code's
//   start and then its extra bits, so it reads no further than 64 bits beyond
//   the iteration's start. At least 128 bits remain, so no code that the
//   careful path would find cut short by the end of the input is decoded here.
// - Output: four literals, or one and a match of 258,
//   copied in pieces of 16 (at least 48 bytes, up to 45 past its end) or of 8
//   bytes: kOutputSlack bytes of room.
constexpr std::size_t kOutputSlack = 4 + 258 + 48;

constexpr std::uint64_t kLitMask = (1u << FAST_LIT_BITS) - 1;
constexpr std::uint64_t kDistMask = (1u << FAST_DIST_BITS) - 1;

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint64_t low_bits(std::uint64_t v, std::uint32_t n) {
  return v & ((std::uint64_t{1} << n) - 1);
}

// The value of a length or distance entry: its base plus the extra bits that
// follow its code bits.
inline std::uint32_t entry_value(std::uint32_t e, std::uint64_t bitbuf) {
  return (e >> 16) + static_cast<std::uint32_t>(low_bits(bitbuf, e & 0xFF) >> ((e >> 8) & 0xF));
}

// Writes the literals of an entry, none to two. Two bytes are written in any
// case; those past the entry's literals are overwritten by what follows.
inline std::uint8_t* put_literals(std::uint8_t* out, std::uint32_t e) {
  const auto pair = static_cast<std::uint16_t>(e >> 16);
  std::memcpy(out, &pair, 2);
  return out + ((e >> FAST_LITERAL_SHIFT) & 3);
}

// The length that ends an entry, from the bit buffer as it was before the
// entry was consumed.
inline std::uint32_t entry_length(std::uint32_t e, std::uint64_t saved) {
  return (e >> 24) + 3 + static_cast<std::uint32_t>(low_bits(saved, e & 0xFF) >> ((e >> 8) & 0xF));
}

inline void copy_16(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t v[16];
  std::memcpy(v, from, 16);
  std::memcpy(to, v, 16);
}

inline void copy_word(std::uint8_t* to, const std::uint8_t* from) {
  std::uint64_t v;
  std::memcpy(&v, from, 8);
  std::memcpy(to, &v, 8);
}

// A match nearer than a word repeats its last `distance` bytes. Once one
// period that spans a word has been written byte by byte, the rest is copied
// a word at a time from that period's distance.
std::uint8_t* short_copy(std::uint8_t* out, const std::uint8_t* begin, std::uint32_t length,
                         std::uint32_t distance) {
  std::uint8_t* const end = out + length;
  if (distance == 1) {
    // A run of one byte: the byte in every lane of a word.
    const std::uint64_t v = out[-1] * std::uint64_t{0x0101010101010101};
    for (std::uint8_t* p = out; p < end; p += 8) std::memcpy(p, &v, 8);
    return end;
  }
  // The shortest multiple of the distance that spans a word, for 2..7.
  static constexpr std::uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  const std::uint32_t period = kPeriod[distance];
  const std::uint8_t* src = out - distance;
  std::uint8_t* const head_end = out + (length < period ? length : period);
  while (out < head_end) *out++ = *src++;
  if (out == end || out - begin < static_cast<std::ptrdiff_t>(period)) {
    while (out < end) *out++ = *src++;
    return end;
  }
  for (src = out - period; out < end; out += 8, src += 8) copy_word(out, src);
  return end;
}

// A match that reaches back before this decode's first byte: the careful path
// reads window positions this decode has not written yet, so those come from
// the window as the previous decode on this Inflater left it, or are 0 where
// no decode has written the window (nullptr).
std::uint8_t* far_copy(std::uint8_t* out, const std::uint8_t* begin, const std::uint8_t* window,
                       std::uint32_t length, std::uint32_t distance) {
  const auto at = static_cast<std::ptrdiff_t>(out - begin);
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::ptrdiff_t from = at + i - static_cast<std::ptrdiff_t>(distance);
    if (from >= 0) {
      *out++ = begin[from];
    } else {
      *out++ = window == nullptr ? 0 : window[from & ZIP_WINDOW_MASK];
    }
  }
  return out;
}

// Copies a match of length bytes from distance back, in pieces that may write
// up to 45 bytes past its end.
[[gnu::always_inline]] inline std::uint8_t* copy_match(std::uint8_t* out, const std::uint8_t* begin,
                                                       const std::uint8_t* window,
                                                       std::uint32_t length,
                                                       std::uint32_t distance) {
  std::uint8_t* const end = out + length;
  if (distance > static_cast<std::size_t>(out - begin)) return far_copy(out, begin, window, length, distance);
  const std::uint8_t* src = out - distance;
  if (distance >= 16) {
    // Three 16-byte pieces cover most matches without a branch on the
    // length; each load lies wholly before the bytes it is written over.
    copy_16(out, src);
    copy_16(out + 16, src + 16);
    copy_16(out + 32, src + 32);
    for (std::size_t i = 48; i < length; i += 16) copy_16(out + i, src + i);
    return end;
  }
  if (distance >= 8) {
    copy_word(out, src);
    copy_word(out + 8, src + 8);
    for (std::size_t i = 16; i < length; i += 8) copy_word(out + i, src + i);
    return end;
  }
  return short_copy(out, begin, length, distance);
}

// What the loop carries in and out: the input and bit buffer, the output.
struct LoopState {
  const std::uint8_t* in;
  const std::uint8_t* in_limit;
  std::uint64_t bitbuf;
  std::uint32_t bitsleft;
  std::uint8_t* begin;
  std::uint8_t* out;
  std::uint8_t* out_limit;
};

enum class LoopStop { kEndOfBlock, kInvalid, kInput, kOutput, kCareful };

// The loop itself, compiled once for any x86-64 and once with BMI2's
// shift and mask instructions, chosen at run time.
[[gnu::always_inline]] inline LoopStop run_loop(LoopState& st, const FastTables& tables,
                                                const std::uint8_t* window) {
  const std::uint8_t* in = st.in;
  const std::uint8_t* const in_limit = st.in_limit;
  std::uint64_t bitbuf = st.bitbuf;
  std::uint32_t bitsleft = st.bitsleft;
  std::uint8_t* const begin = st.begin;
  std::uint8_t* out = st.out;
  std::uint8_t* const out_limit = st.out_limit;
  const std::uint32_t* const lit = tables.lit.data();
  const std::uint32_t* const dist = tables.dist.data();

  // Bits beyond bitsleft already hold the stream's next bits (from an earlier
  // load at the same alignment), so OR-ing a new load over them is exact.
  // Only the low byte of bitsleft counts: consuming subtracts a whole entry,
  // whose low byte is the bits it takes (at most 28, so bits 6 and 7 of the
  // count stay clear and "& 63" is the count itself).
  auto refill = [&] {
    bitbuf |= load64(in) << (bitsleft & 63);
    in += (63 - (bitsleft & 63)) >> 3;
    bitsleft |= 56;
  };
  auto consume = [&](std::uint32_t entry) {
    bitbuf >>= (entry & 63);
    bitsleft -= entry;
  };

  LoopStop stop = LoopStop::kInput;
  if (in >= in_limit) goto done;
  // Each path through the loop ends with a refill and the lookup of the next
  // literal/length entry, so that the lookup's latency overlaps a match copy.
  // Runs of literal entries have a loop of their own: whether an entry is a
  // literal is then tested in two places, after a literal and after a match,
  // and each place is predicted by its own history.
  refill();
  for (std::uint32_t e = lit[bitbuf & kLitMask];;) {
    while ((e & (FAST_EXCEPTIONAL | FAST_LENGTH)) == 0) {
      if (in >= in_limit) goto done;
      if (out >= out_limit) {
        stop = LoopStop::kOutput;
        goto done;
      }
      // A literal entry takes at most 15 bits, so two fit in one refill.
      consume(e);
      out = put_literals(out, e);
      e = lit[bitbuf & kLitMask];
      if ((e & (FAST_EXCEPTIONAL | FAST_LENGTH)) == 0) {
        consume(e);
        out = put_literals(out, e);
        e = lit[bitbuf & kLitMask];
      }
      refill();
    }
    if (in >= in_limit) break;
    if (out >= out_limit) {
      stop = LoopStop::kOutput;
      break;
    }

    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_LINK) == FAST_LINK) {
        consume(e);
        e = lit[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        if ((e & FAST_END_OF_BLOCK) == FAST_END_OF_BLOCK) {
          consume(e);
          stop = LoopStop::kEndOfBlock;
        } else {
          stop = LoopStop::kInvalid;
        }
        break;
      }
    }
    const std::uint64_t saved = bitbuf;
    consume(e);
    out = put_literals(out, e);
    if ((e & FAST_LENGTH) == 0) {  // a literal from a sub-table
      refill();
      e = lit[bitbuf & kLitMask];
      continue;
    }
    // The entry took at most 20 bits (a link's 11, 4 more and 5 extra bits);
    // a distance needs up to 28.
    const std::uint32_t length = entry_length(e, saved);

    e = dist[bitbuf & kDistMask];
    if (e & FAST_EXCEPTIONAL) {
      if ((e & FAST_LINK) == FAST_LINK) {
        consume(e);
        e = dist[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        stop = LoopStop::kInvalid;
        break;
      }
    }
    const std::uint32_t distance = entry_value(e, bitbuf);
    consume(e);
    refill();
    e = lit[bitbuf & kLitMask];
    out = copy_match(out, begin, window, length, distance);
  }

done:
  st.in = in;
  st.bitbuf = bitbuf;
  st.bitsleft = bitsleft & 0xFF;
  st.out = out;
  return stop;
}

// The packed tables also decode the last bytes of the input, an entry at a
// time and refilled byte by byte, while the careful path could not run out of
// input within the entry. For a code it asks, level by level, for each table's
// full width, and the widths along a path add up to no more than the longest
// code; the extra bits follow. So a literal/length entry of `used` bits needs
// at most max(longest, used) bits, and one that starts with a literal and goes
// on with a second code at most used - 1 + longest, as its first code has at
// most used - 1 bits. A distance needs max(longest, its bits) after that.
std::uint32_t careful_need(std::uint32_t e, std::uint32_t used, std::uint32_t longest) {
  const std::uint32_t literals = (e >> FAST_LITERAL_SHIFT) & 3;
  const bool joined = literals == 2 || (literals == 1 && (e & FAST_LENGTH) != 0);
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

// Decodes entries until the block ends, a code is invalid, the output is
// within kOutputSlack of its limit, or an entry might take the careful path
// beyond the end of the input (kCareful: nothing of that entry is taken).
// Here bitsleft is a plain count and in_limit the end of the input.
LoopStop tail_loop(LoopState& st, const FastTables& tables, const std::uint8_t* window) {
  const auto lit_longest = static_cast<std::uint32_t>(tables.lit_longest);
  const auto dist_longest = static_cast<std::uint32_t>(tables.dist_longest);
  for (;;) {
    if (st.out >= st.out_limit) return LoopStop::kOutput;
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
    std::uint32_t e = lookup(tables.lit.data(), kLitMask, bitbuf, used);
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
    const std::uint32_t lit_need = careful_need(e, used, lit_longest);
    if (lit_need > avail) return LoopStop::kCareful;
    if ((e & FAST_LENGTH) == 0) {
      st.bitbuf = bitbuf;
      st.bitsleft -= used;
      st.out = put_literals(st.out, e);
      continue;
    }

    const std::uint32_t length = entry_length(e, saved);
    if (used + dist_longest > avail) return LoopStop::kCareful;
    std::uint32_t dist_used = 0;
    const std::uint32_t d = lookup(tables.dist.data(), kDistMask, bitbuf, dist_used);
    if (d & FAST_EXCEPTIONAL) {
      // A literal before the invalid distance is still output, as the
      // careful path outputs it before it reads the distance.
      st.out = put_literals(st.out, e);
      return LoopStop::kInvalid;
    }
    dist_used += d & 0xFF;
    if (used + (dist_used > dist_longest ? dist_used : dist_longest) > avail) {
      return LoopStop::kCareful;
    }
    const std::uint32_t distance = entry_value(d, bitbuf);
    st.bitbuf = bitbuf >> (d & 0xFF);
    st.bitsleft -= used + dist_used;
    st.out = put_literals(st.out, e);
    st.out = copy_match(st.out, st.begin, window, length, distance);
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TARROW_GENERIC_FAST_LOOP)
#define TARROW_HAVE_BMI2_LOOP 1
__attribute__((target("bmi2"))) LoopStop run_loop_bmi2(LoopState& st, const FastTables& tables,
                                                       const std::uint8_t* window) {
  return run_loop(st, tables, window);
}
#endif

LoopStop run_loop_generic(LoopState& st, const FastTables& tables, const std::uint8_t* window) {
  return run_loop(st, tables, window);
}

using LoopFunction = LoopStop (*)(LoopState&, const FastTables&, const std::uint8_t*);

// A build with TARROW_GENERIC_FAST_LOOP defined has only the generic loop, so
// that its tests run that one too.
LoopFunction choose_loop() {
#ifdef TARROW_HAVE_BMI2_LOOP
  if (__builtin_cpu_supports("bmi2")) return run_loop_bmi2;
#endif
  return run_loop_generic;
}

const LoopFunction kLoop = choose_loop();

// Runs a loop until it stops for anything but room, growing the output in
// between.
LoopStop run_with_room(LoopFunction loop, LoopState& st, const FastTables& tables,
                       const std::uint8_t* window, std::vector<std::uint8_t>& output,
                       std::size_t& produced) {
  LoopStop stop = LoopStop::kOutput;
  while (stop == LoopStop::kOutput) {
    zip_grow_output(output, produced, kOutputSlack + 1);
    st.begin = output.data();
    st.out = st.begin + produced;
    st.out_limit = st.begin + output.size() - kOutputSlack;
    stop = loop(st, tables, window);
    produced = static_cast<std::size_t>(st.out - st.begin);
  }
  return stop;
}

}  // namespace

Inflater::FastStop Inflater::zip_fast_codes(const FastTables& tables,
                                            std::vector<std::uint8_t>& output,
                                            std::size_t& produced) {
  if (zip_input_size - zip_input_pos < FAST_INPUT_SLACK) return FastStop::kTail;
  LoopState st{};
  st.in = zip_input + zip_input_pos;
  st.in_limit = zip_input + zip_input_size - FAST_INPUT_SLACK;
  st.bitbuf = zip_bit_buf;
  st.bitsleft = static_cast<std::uint32_t>(zip_bit_count);
  const LoopStop stop = run_with_room(kLoop, st, tables, zip_fast_window(), output, produced);
  zip_fast_give_back(st.in, st.bitbuf, st.bitsleft);
  switch (stop) {
    case LoopStop::kEndOfBlock:
      return FastStop::kEndOfBlock;
    case LoopStop::kInvalid:
      return FastStop::kInvalid;
    default:
      return FastStop::kTail;
  }
}

Inflater::FastStop Inflater::zip_fast_tail(const FastTables& tables,
                                           std::vector<std::uint8_t>& output,
                                           std::size_t& produced) {
  LoopState st{};
  st.in = zip_input + zip_input_pos;
  st.in_limit = zip_input + zip_input_size;
  st.bitbuf = zip_bit_buf;
  st.bitsleft = static_cast<std::uint32_t>(zip_bit_count);
  const LoopStop stop = run_with_room(tail_loop, st, tables, zip_fast_window(), output, produced);
  zip_fast_give_back(st.in, st.bitbuf, st.bitsleft);
  switch (stop) {
    case LoopStop::kEndOfBlock:
      return FastStop::kEndOfBlock;
    case LoopStop::kInvalid:
      return FastStop::kInvalid;
    default:
      return FastStop::kCareful;
  }
}

// The window as this decode's matches see it before its own first byte:
// nullptr for a window never written, whose every position reads as 0. A
// decode starts with the window either so or wholly filled.
const std::uint8_t* Inflater::zip_fast_window() const {
  return zip_window_unfilled == 0 ? nullptr : zip_window.get();
}

// Gives back the whole bytes that the bit buffer holds but did not use.
void Inflater::zip_fast_give_back(const std::uint8_t* in, std::uint64_t bitbuf,
                                  std::uint32_t unused) {
  zip_input_pos = static_cast<std::size_t>(in - zip_input) - (unused >> 3);
  zip_bit_count = static_cast<std::int32_t>(unused & 7);
  zip_bit_buf = static_cast<std::uint32_t>(low_bits(bitbuf, unused & 7));
}
