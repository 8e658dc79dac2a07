// A block's codes: the careful decode a symbol at a time, with zlib's stops,
// and the fast decoder for the bulk of a block where input and output have
// room for it.
#include <algorithm>
#include <cstring>

#include "inflate/core/tables.h"
#include "inflate/zlib/machine.h"

namespace tarrow::zc {

namespace {


// Output after which a stream counts as long: its blocks are taken to have
// more input to come than the call at hand holds.
constexpr std::size_t kLongStream = std::size_t{64} << 10;

Go match(State& s, Call& c) {
  // inflateBack checks the distance before it asks for room.
  if (s.back_mode && !in_history(s, c, s.offset)) return fail(s, "invalid distance too far back");
  if (c.left == 0) return Go::kLeave;
  if (!in_history(s, c, s.offset)) return fail(s, "invalid distance too far back");
  const std::size_t n = std::min<std::size_t>(s.length, c.left);
  s.length -= static_cast<std::uint32_t>(n);
  copy_match(s, c, s.offset, n);
  if (s.length == 0) {
    s.mode = Mode::kLen;
    back_symbol_done(s, c);
  }
  return Go::kOn;
}

void count_back(State& s, std::uint32_t bits) {
  if (!s.back_quiet) s.back += static_cast<std::int32_t>(bits);
}

void careful_tables(State& s) {
  if (s.lit_code != nullptr) return;
  s.lit_own.build(s.lens, static_cast<std::int32_t>(s.nlen), CodeKind::kLiteralLengths);
  s.dist_own.build(s.lens + s.nlen, static_cast<std::int32_t>(s.ndist), CodeKind::kDistances);
  s.lit_code = &s.lit_own;
  s.dist_code = &s.dist_own;
}

Go literal_length(State& s, Call& c) {
  // inflateBack: a symbol that waited for input goes on where zlib's
  // symbol-at-a-time path took it, not in its fast loop.
  if (!(s.back_mode && s.back_symbol)) {
    if (fast_codes(s, c)) return Go::kOn;
    careful_tables(s);
    if (careful_loop(s, c)) return Go::kOn;
    symbol_start(s, c, c.in.have, c.in.bits);
    if (!s.back_quiet) s.back = 0;
    s.back_symbol = s.back_mode;
  }
  std::uint32_t len = 0;
  const std::int32_t sym = s.lit_code->decode(c.in, len);
  if (sym == kNeedInput) return Go::kLeave;
  count_back(s, len);
  back_code(s, len);
  if (sym >= 0 && sym < 256) {
    s.length = static_cast<std::uint32_t>(sym);
    s.mode = Mode::kLit;
  } else if (sym == 256) {
    s.back = -1;
    s.mode = Mode::kType;
    s.back_loop.on = false;
    s.back_symbol = false;
  } else if (sym < 0 || sym > 285) {
    return fail(s, "invalid literal/length code");
  } else {
    s.length = static_cast<std::uint32_t>(zip_length_base[sym - 257]);
    s.extra = static_cast<std::uint32_t>(zip_length_extra[sym - 257]);
    s.mode = Mode::kLenExt;
  }
  return Go::kOn;
}

Go distance(State& s, Call& c) {
  careful_tables(s);
  std::uint32_t len = 0;
  const std::int32_t sym = s.dist_code->decode(c.in, len);
  if (sym == kNeedInput) return Go::kLeave;
  count_back(s, len);
  back_code(s, len);
  if (sym < 0 || sym >= 30) return fail(s, "invalid distance code");
  s.offset = static_cast<std::uint32_t>(zip_dist_base[sym]);
  s.extra = static_cast<std::uint32_t>(zip_dist_extra[sym]);
  s.mode = Mode::kDistExt;
  return Go::kOn;
}

// Extra bits added to `value`; the mode after them.
Go extra_bits(State& s, Call& c, std::uint32_t& value, Mode next) {
  if (s.extra != 0) {
    if (!c.in.need(s.extra)) return Go::kLeave;
    value += c.in.take(s.extra);
    count_back(s, s.extra);
    back_extra(s, s.extra);
  }
  s.mode = next;
  return Go::kOn;
}

}  // namespace

bool fast_ready(State& s, const Call& c) {
  if (s.fast_built) return true;
  if (s.fast_refused) return false;
  if (s.fixed_block) {
    s.fast.decoder.use_fixed();
    s.fast_built = true;
    return true;
  }
  s.fast_refused = true;
  std::int32_t lengths[320];
  std::copy_n(s.lens, s.nlen + s.ndist, lengths);
  // A long stream fed in pieces goes on after this piece's input.
  std::size_t input_left = c.in.have;
  if (s.total + static_cast<std::size_t>(c.put - c.begin) >= kLongStream)
    input_left = std::max(input_left, kLongStream);
  if (!s.fast.decoder.use_dynamic(lengths, static_cast<std::int32_t>(s.nlen),
                                  static_cast<std::int32_t>(s.ndist), input_left))
    return false;
  s.fast_refused = false;
  s.fast_built = true;
  return true;
}

namespace {

}  // namespace

bool in_history(const State& s, const Call& c, std::uint32_t distance) {
  const auto written = static_cast<std::size_t>(c.put - c.begin);
  if (distance <= written) return true;
  return distance - written <= history_reach(s, c);
}

// Copies n bytes of history that lie `far` bytes before this call's first
// output byte: from the window, or in inflateBack from its window's end.
namespace {
void copy_history(const State& s, std::uint8_t* to, std::size_t far, std::size_t n) {
  if (s.back_mode) {
    // Past a whole window back, zlib's fast loop reads this window's own
    // output as it writes it: byte by byte, forward.
    const std::uint8_t* from = s.back_window + s.back_size - far;
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    return;
  }
  std::memcpy(to, s.window + s.window_end - far, n);
}
}  // namespace

void copy_match(const State& s, Call& c, std::uint32_t distance, std::size_t n) {
  c.left -= n;
  const auto written = static_cast<std::size_t>(c.put - c.begin);
  if (distance > written) {
    const std::size_t far = distance - written;
    const std::size_t take = std::min(far, n);
    copy_history(s, c.put, far, take);
    c.put += take;
    n -= take;
  }
  // The rest repeats this call's output, byte by byte where it overlaps.
  const std::uint8_t* from = c.put - distance;
  if (distance >= n) {
    std::memcpy(c.put, from, n);
  } else {
    for (std::size_t i = 0; i < n; ++i) c.put[i] = from[i];
  }
  c.put += n;
}

// inflateBack's history beyond this window's output. Before its first fill,
// zlib's symbol-at-a-time path takes only what has been written, while its
// fast loop counts as history also the window's end, as many bytes as had
// been written when the loop began (what the caller's window held there).
// Once filled, the symbol-at-a-time path reaches the window's start and
// the fast loop a whole window beyond this output (the window's end).
std::size_t history_reach(const State& s, const Call& c) {
  if (!s.back_mode) return s.whave;
  const auto written = static_cast<std::size_t>(c.put - c.begin);
  if (s.back_wrapped) return s.back_quiet ? s.back_size : s.back_size - written;
  return s.back_quiet ? s.fast_entry : 0;
}

// zlib's fast loop stops once it has read to within 5 bytes of the input's
// end, counting the bytes it read ahead, and gives those back: with this
// little input left it stops after each symbol and starts again.
constexpr std::size_t kFastLoopReentry = 10;

void symbol_start(State& s, const Call& c, std::size_t have, std::uint32_t bits) {
  if (s.back_mode) {
    // zlib's fast loop goes on from symbol to symbol until it leaves.
    State::BackLoop& loop = s.back_loop;
    if (!loop.on && have >= 6 && c.left >= 258) {
      loop = {true, 0, bits, static_cast<std::uint32_t>(have)};
      s.fast_entry = static_cast<std::uint32_t>(c.put - c.begin);
    }
    s.back_quiet = loop.on;
    return;
  }
  s.back_loop.on = false;
  s.back_quiet = have >= 6 && c.left >= 258;
  if (s.back_quiet && (!s.prev_quiet || have < kFastLoopReentry))
    s.fast_entry = static_cast<std::uint32_t>(c.put - c.begin);
  s.prev_quiet = s.back_quiet;
}

// The fast decoder stops at a symbol's boundary, having given back the whole
// bytes it read ahead, as the careful path would stand there. Where it finds
// invalid data it is undone, and the careful path decodes the same symbols
// again to stop at the fault exactly as zlib does.
bool fast_codes(State& s, Call& c) {
  if (c.in.have < kFastMinInput || c.in.bits >= 8) return false;
  // inflateBack: the careful path follows zlib's fast loop symbol by
  // symbol, which this decoder does not. That matters only where the two
  // paths answer a distance differently: before the window has filled, or
  // (with a smaller window) beyond a whole window back; a filled 32 KiB
  // window holds every distance for both.
  if (s.back_mode && !s.back_wrapped) return false;
  if (fast_small(s, c)) return true;
  if (c.left < kFastMinOutput) return false;
  if (s.back_mode && s.back_size != kHistory) return false;
  if (!fast_ready(s, c)) return false;

  symbol_start(s, c, c.in.have, c.in.bits);
  const bool checking = (s.wrap & kWrapCheck) != 0;
  if (checking) account(s, c);
  // A near call's history lies right before its output: the decoder takes
  // it as its own first bytes, and distances beyond it as invalid.
  const std::size_t lead = c.near ? s.whave : 0;
  std::uint8_t* const data = c.begin - lead;
  const auto produced = static_cast<std::size_t>(c.put - data);
  ZipChecksum sum{s.flags != 0 ? ZipChecksum::Kind::kCrc32 : ZipChecksum::Kind::kAdler32, s.check};
  ZipOutput out{nullptr, data, produced + c.left, produced};
  if (checking) {
    out.checksum = &sum;
    out.checked = produced;
  }
  FastInput in{c.in.next, c.in.have, 0, static_cast<std::uint32_t>(c.in.hold),
               static_cast<std::int32_t>(c.in.bits)};
  // The last kHistory bytes before the window's end, as the decoder's
  // window with its first byte at index 0.
  FastHistory history{nullptr, 0, 0};
  if (s.window != nullptr && !c.near) history = {s.window + s.window_end - kHistory, s.whave, 0};
  if (s.back_mode) history = {s.back_window, s.back_wrapped ? kAnyReach : s.fast_entry, 0};

  // The last bytes of room are the careful loop's: it writes exactly.
  const FastDecoder::Stop stop = s.fast.decoder.decode(in, out, history);
  if (stop == FastDecoder::Stop::kInvalid) {
    s.fast_refused = true;
    s.fast_built = false;
    return true;
  }
  c.in.next += in.pos;
  c.in.have -= in.pos;
  c.in.hold = in.bit_buf;
  c.in.bits = static_cast<std::uint32_t>(in.bit_count);
  c.put = data + out.produced;
  c.left = out.capacity - out.produced;
  if (checking) {
    s.total += out.checked - produced;
    s.check = sum.value;
    s.strm->adler = s.check;
    c.check_from = data + out.checked;
  }
  if (stop == FastDecoder::Stop::kEndOfBlock) {
    s.back = -1;
    s.mode = Mode::kType;
    return true;
  }
  return false;
}

void back_code(State& s, std::uint32_t n) {
  State::BackLoop& loop = s.back_loop;
  if (!loop.on) return;
  if (loop.bits < 15) {
    loop.read += 2;
    loop.bits += 16;
  }
  loop.bits -= n;
}

void back_extra(State& s, std::uint32_t n) {
  State::BackLoop& loop = s.back_loop;
  if (!loop.on || n == 0) return;
  while (loop.bits < n) {
    loop.read += 1;
    loop.bits += 8;
  }
  loop.bits -= n;
}

void back_symbol_done(State& s, const Call& c) {
  s.back_symbol = false;
  State::BackLoop& loop = s.back_loop;
  if (loop.on && !(loop.read + 5 < loop.input && c.left >= 258)) loop.on = false;
}

Go codes_step(State& s, Call& c) {
  switch (s.mode) {
    case Mode::kLenStart:
      s.prev_quiet = false;
      s.back_loop.on = false;
      s.back_symbol = false;
      s.mode = Mode::kLen;
      return Go::kOn;
    case Mode::kLen:
      return literal_length(s, c);
    case Mode::kLenExt: {
      const Go go = extra_bits(s, c, s.length, Mode::kDist);
      if (go == Go::kOn) s.was = s.length;
      return go;
    }
    case Mode::kDist:
      return distance(s, c);
    case Mode::kDistExt:
      return extra_bits(s, c, s.offset, Mode::kMatch);
    case Mode::kMatch:
      return match(s, c);
    default: {  // kLit
      if (c.left == 0) return Go::kLeave;
      *c.put++ = static_cast<std::uint8_t>(s.length);
      --c.left;
      s.mode = Mode::kLen;
      back_symbol_done(s, c);
      return Go::kOn;
    }
  }
}

}  // namespace tarrow::zc
