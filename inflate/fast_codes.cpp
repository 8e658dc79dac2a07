// The fast loop for blocks with codes: a 64-bit bit buffer refilled a word at
// a time, packed tables, several literals per refill, and matches copied from
// the output itself.
#include <cstring>

#include "inflate/inflater.h"

namespace {

// Entry conditions of one loop iteration, checked at its top:
// - Input: a refill loads 8 bytes and advances at most 7; an iteration refills
//   at most twice, so it reads below in + 22. At least kInputSlack bytes remain.
//   An iteration consumes at most 3 literals or 2 literals and a match, under
//   100 bits, far fewer than the 256 bits that remain, so no code that the
//   careful path would find cut short by the end of the input is decoded here.
// - Bits: after a refill at least 56 bits are held. A length needs at most 15
//   code bits and 5 extra bits, a distance 15 and 13: 48 bits in all.
// - Output: at most 2 literals and a match of 258, copied 8 bytes at a time
//   (up to 7 bytes written past its end): kOutputSlack bytes of room.
constexpr std::size_t kInputSlack = 32;
constexpr std::size_t kOutputSlack = 2 + 258 + 8 + 8;
constexpr std::size_t kOutputGrowStep = std::size_t{1} << 18;

constexpr std::uint64_t kLitMask = (1u << FAST_LIT_BITS) - 1;
constexpr std::uint64_t kDistMask = (1u << FAST_DIST_BITS) - 1;

inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);  // little-endian hosts only, as DEFLATE's bit order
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

}  // namespace

Inflater::FastStop Inflater::zip_fast_codes(const FastTables& tables,
                                            std::vector<std::uint8_t>& output,
                                            std::size_t& produced) {
  if (zip_input_size - zip_input_pos < kInputSlack) return FastStop::kTail;
  const std::uint8_t* in = zip_input + zip_input_pos;
  const std::uint8_t* const in_limit = zip_input + zip_input_size - kInputSlack;
  std::uint64_t bitbuf = zip_bit_buf;
  std::uint32_t bitsleft = static_cast<std::uint32_t>(zip_bit_count);

  std::uint8_t* begin = output.data();
  std::uint8_t* out = begin + produced;
  std::uint8_t* out_limit = begin + output.size() - (output.size() >= kOutputSlack ? kOutputSlack : output.size());
  const std::uint32_t* lit = tables.lit.data();
  const std::uint32_t* dist = tables.dist.data();

  // Bits beyond bitsleft already hold the stream's next bits (from an earlier
  // load at the same alignment), so OR-ing a new load over them is exact.
  auto refill = [&] {
    bitbuf |= load64(in) << bitsleft;
    in += (63 - bitsleft) >> 3;
    bitsleft |= 56;
  };
  auto consume = [&](std::uint32_t n) {
    bitbuf >>= n;
    bitsleft -= n;
  };

  FastStop stop = FastStop::kTail;
  for (;;) {
    if (in >= in_limit) break;
    if (out >= out_limit) {
      const std::size_t at = static_cast<std::size_t>(out - begin);
      output.resize(output.size() + kOutputGrowStep);
      begin = output.data();
      out = begin + at;
      out_limit = begin + output.size() - kOutputSlack;
    }
    refill();

    std::uint32_t e = lit[bitbuf & kLitMask];
    if (e & FAST_LITERAL) {
      consume(e & 0xFF);
      *out++ = static_cast<std::uint8_t>(e >> 16);
      e = lit[bitbuf & kLitMask];
      if (e & FAST_LITERAL) {
        consume(e & 0xFF);
        *out++ = static_cast<std::uint8_t>(e >> 16);
        e = lit[bitbuf & kLitMask];
        if (e & FAST_LITERAL) {
          consume(e & 0xFF);
          *out++ = static_cast<std::uint8_t>(e >> 16);
          continue;
        }
      }
      refill();  // two literals took at most 30 bits; a match needs up to 48
    }
    if (e & FAST_EXCEPTIONAL) {
      if (e & FAST_LINK) {
        consume(e & 0xFF);
        e = lit[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
        if (e & FAST_LITERAL) {
          consume(e & 0xFF);
          *out++ = static_cast<std::uint8_t>(e >> 16);
          continue;
        }
      }
      if (e & FAST_EXCEPTIONAL) {
        if (e & FAST_END_OF_BLOCK) {
          consume(e & 0xFF);
          stop = FastStop::kEndOfBlock;
        } else {
          stop = FastStop::kInvalid;
        }
        break;
      }
    }

    const std::uint32_t length = entry_value(e, bitbuf);
    consume(e & 0xFF);
    e = dist[bitbuf & kDistMask];
    if (e & FAST_EXCEPTIONAL) {
      if (e & FAST_LINK) {
        consume(e & 0xFF);
        e = dist[(e >> 16) + low_bits(bitbuf, (e >> 8) & 0xF)];
      }
      if (e & FAST_EXCEPTIONAL) {
        stop = FastStop::kInvalid;
        break;
      }
    }
    const std::uint32_t distance = entry_value(e, bitbuf);
    consume(e & 0xFF);

    std::uint8_t* const end = out + length;
    const std::uint8_t* src = out - distance;
    if (distance > static_cast<std::size_t>(out - begin)) {
      // Reaches back before this decode's first byte: the careful path reads
      // window positions this decode has not written yet.
      const auto at = static_cast<std::ptrdiff_t>(out - begin);
      for (std::ptrdiff_t i = 0; out < end; ++i) {
        const std::ptrdiff_t from = at + i - static_cast<std::ptrdiff_t>(distance);
        *out++ = from < 0 ? static_cast<std::uint8_t>(zip_window[from & ZIP_WINDOW_MASK])
                          : begin[from];
      }
    } else if (distance >= 8) {
      // Each 8-byte load lies wholly before the bytes it is written over.
      do {
        std::memcpy(out, src, 8);
        out += 8;
        src += 8;
      } while (out < end);
      out = end;
    } else if (distance == 1) {
      std::memset(out, *src, length);
      out = end;
    } else {
      while (out < end) *out++ = *src++;
    }
  }

  // Give back the whole bytes that the bit buffer holds but did not use.
  in -= bitsleft >> 3;
  bitsleft &= 7;
  zip_input_pos = static_cast<std::size_t>(in - zip_input);
  zip_bit_buf = static_cast<std::uint32_t>(low_bits(bitbuf, bitsleft));
  zip_bit_count = static_cast<std::int32_t>(bitsleft);
  produced = static_cast<std::size_t>(out - begin);
  return stop;
}
