// The fast decode of a block's codes: the fast loop while the input has room
// for its look-ahead, then an entry-by-entry tail on the same tables.
#include "inflate/fast_loop.h"
#include "inflate/inflater.h"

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
LoopStop tail_loop(LoopState& st, const LoopTables& tables) {
  const auto lit_longest = static_cast<std::uint32_t>(tables.packed->lit_longest);
  const auto dist_longest = static_cast<std::uint32_t>(tables.packed->dist_longest);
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
    std::uint32_t e = lookup(tables.packed->lit, kLitMask, bitbuf, used);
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
    const std::uint32_t d = lookup(tables.packed->dist, kDistMask, bitbuf, dist_used);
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
    st.out = copy_match(st.out, st.begin, tables.window, length, distance);
  }
}

LoopStop run_generic(LoopState& st, const LoopTables& tables) {
  return run_loop(st, tables);
}

using LoopFunction = LoopStop (*)(LoopState&, const LoopTables&);

// Builds without the BMI2 loop (TARROW_BMI2_LOOP unset, as in the sanitizer
// build, so that its tests run the generic one) have the generic loop only.
LoopFunction choose_loop() {
#ifdef TARROW_BMI2_LOOP
  if (__builtin_cpu_supports("bmi2")) return run_bmi2;
#endif
  return run_generic;
}

const LoopFunction kLoop = choose_loop();

// Runs a loop until it stops for anything but room, growing the output in
// between.
LoopStop run_with_room(LoopFunction loop, LoopState& st, const LoopTables& tables,
                       std::vector<std::uint8_t>& output, std::size_t& produced) {
  LoopStop stop = LoopStop::kOutput;
  while (stop == LoopStop::kOutput) {
    zip_grow_output(output, produced, kOutputSlack + 1);
    st.begin = output.data();
    st.out = st.begin + produced;
    st.out_limit = st.begin + output.size() - kOutputSlack;
    stop = loop(st, tables);
    produced = static_cast<std::size_t>(st.out - st.begin);
  }
  return stop;
}

}  // namespace

// The fast loop while the input has room for its look-ahead, then the tail
// loop to the end of the input.
Inflater::FastStop Inflater::zip_fast_codes(const FastTables& tables,
                                            std::vector<std::uint8_t>& output,
                                            std::size_t& produced) {
  FastStop stop = FastStop::kTail;
  if (zip_input_size - zip_input_pos >= FAST_INPUT_SLACK) {
    stop = zip_fast_run(tables, false, output, produced);
  }
  if (stop == FastStop::kTail) stop = zip_fast_run(tables, true, output, produced);
  return stop;
}

// Runs the fast loop, or the tail loop, from the Inflater's bit position and
// gives back what it did not use.
Inflater::FastStop Inflater::zip_fast_run(const FastTables& tables, bool tail,
                                          std::vector<std::uint8_t>& output,
                                          std::size_t& produced) {
  LoopState st{};
  st.in = zip_input + zip_input_pos;
  st.in_limit = zip_input + zip_input_size - (tail ? 0 : FAST_INPUT_SLACK);
  st.bitbuf = zip_bit_buf;
  st.bitsleft = static_cast<std::uint32_t>(zip_bit_count);
  const LoopStop stop =
      run_with_room(tail ? tail_loop : kLoop, st, zip_loop_tables(tables), output, produced);
  zip_fast_give_back(st.in, st.bitbuf, st.bitsleft);
  switch (stop) {
    case LoopStop::kEndOfBlock:
      return FastStop::kEndOfBlock;
    case LoopStop::kInvalid:
      return FastStop::kInvalid;
    case LoopStop::kInput:
      return FastStop::kTail;
    default:
      return FastStop::kCareful;
  }
}

// The tables as the loops take them, with the window as this decode's
// matches see it before its own first byte: nullptr for a window never
// written, whose every position reads as 0. A decode starts with the window
// either so or wholly filled.
fast_loop::LoopTables Inflater::zip_loop_tables(const FastTables& tables) const {
  return {&tables, zip_window_unfilled == 0 ? nullptr : zip_window.get()};
}

// Gives back the whole bytes that the bit buffer holds but did not use.
void Inflater::zip_fast_give_back(const std::uint8_t* in, std::uint64_t bitbuf,
                                  std::uint32_t unused) {
  zip_input_pos = static_cast<std::size_t>(in - zip_input) - (unused >> 3);
  zip_bit_count = static_cast<std::int32_t>(unused & 7);
  zip_bit_buf = static_cast<std::uint32_t>(low_bits(bitbuf, unused & 7));
}
