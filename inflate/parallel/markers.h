// Marker resolution: a stretch decoded with the window unknown names, for
// each output position, a byte or the window byte it copies; once the
// window before the stretch is known, the names become bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "inflate/parallel/chunk_decoder.h"

namespace tarrow {

// The window before a stretch: its last `size` bytes (of kWindowSize) are
// the member's, the ones before are not there.
struct Window {
  std::uint8_t bytes[kWindowSize];
  std::size_t size = 0;
};

// Turns symbols[0..count) into bytes in place: byte i is written at
// reinterpret_cast<std::uint8_t*>(symbols)[i], which the loop has read
// already. false when a marker names a byte before the member's first.
bool resolve_in_place(std::uint16_t* symbols, std::size_t count, const Window& before);

// resolve_in_place for symbols[from..from + count) alone, their bytes
// written to the same storage from byte `to` on, to <= 2 * from: byte to + i
// lies in symbol (to + i) / 2 <= from + i, which is read before it. With to
// == from the pieces of a run resolved one after another leave its bytes
// where resolve_in_place does; with to == 2 * from a piece writes over its
// own symbols only, so that pieces may be resolved at the same time.
bool resolve_in_place_at(std::uint16_t* symbols, std::size_t from, std::size_t count,
                         std::size_t to, const Window& before);

// The bytes of symbols[0..count) written to out, as resolve_in_place.
bool resolve_into(const std::uint16_t* symbols, std::size_t count, const Window& before,
                  std::uint8_t* out);

// resolve_into by the portable loop alone, which the one for x86-64 must
// match.
bool resolve_into_portable(const std::uint16_t* symbols, std::size_t count, const Window& before,
                           std::uint8_t* out);

}  // namespace tarrow
