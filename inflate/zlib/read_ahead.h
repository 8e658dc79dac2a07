// Reading input ahead of the modes: the loops that decode whole symbols top
// the bit buffer up a word at a time, then give back the whole bytes they
// did not use, so that they stop exactly where the modes, which take a byte
// only when its bits are needed, would stand after the same symbols.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/core/byte_order.h"
#include "inflate/zlib/careful_code.h"

namespace tarrow::zc {

struct ReadAhead {
  BitReader bits;
  std::size_t ahead;  // bytes read beyond what the modes would have taken

  // Tops the bit buffer up to at least 56 bits, a word at a time while the
  // input has one.
  void fill() {
    if (bits.have >= 8) {
      const std::uint32_t n = (63 - bits.bits) >> 3;
      bits.hold |= load_le64(bits.next) << bits.bits;
      bits.hold &= (std::uint64_t{1} << (bits.bits + 8 * n)) - 1;
      bits.next += n;
      bits.have -= n;
      bits.bits += 8 * n;
      ahead += n;
      return;
    }
    while (bits.bits <= 56 && bits.have > 0) {
      bits.pull();
      ++ahead;
    }
  }

  // Puts back the whole bytes read ahead and not used.
  void give_back() {
    while (ahead > 0 && bits.bits >= 8) {
      --ahead;
      --bits.next;
      ++bits.have;
      bits.bits -= 8;
    }
    bits.hold &= (std::uint64_t{1} << bits.bits) - 1;
  }
};

}  // namespace tarrow::zc
