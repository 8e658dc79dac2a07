// The machine's steps, shared by its files: each runs one mode and says
// whether the machine goes on or leaves the call.
#pragma once

#include "inflate/zlib/state.h"

namespace tarrow::zc {

enum class Go { kOn, kLeave };

// The fast decoder runs where at least this much input and output room are
// left: below that the careful path finishes the block's last symbols, and
// calling the fast decoder for each of them would cost more than it saves.
inline constexpr std::size_t kFastMinInput = 32;
inline constexpr std::size_t kFastMinOutput = 320;

// Sets the fault's message and goes to kBad.
Go fail(State& s, const char* message);

// The modes from kHead to kDict.
Go header_step(State& s, Call& c);

// The modes of a block's codes, from kLenStart to kLit.
Go codes_step(State& s, Call& c);

// The fast decoder over as much of the block as the input and output allow;
// kOn when it ran (the block may have ended), kLeave when it did not apply.
bool fast_codes(State& s, Call& c);

// Makes the fast decoder's tables for the current block; false where it
// cannot take the block's code.
bool fast_ready(State& s, const Call& c);

// A small stream's codes, decoded by the fast loop into the state's scratch
// buffer and copied out where all of it fits the call's room; true when it
// did (the block ended, or it stopped where the careful path goes on).
bool fast_small(State& s, Call& c);

// Whole symbols of the current block on the careful tables, while the input
// surely holds the next one; true when it decoded any (the block may have
// ended). It stops before a symbol that is invalid, reaches too far, or
// does not fit the output, for the modes to take it one step at a time, and
// where the fast decoder has this block's tables and room to run again.
bool careful_loop(State& s, Call& c);

// A symbol begins with `have` input bytes left and `bits` in the bit
// buffer: whether zlib would decode it in its fast loop (back_quiet), and
// where that loop began.
void symbol_start(State& s, const Call& c, std::size_t have, std::uint32_t bits);

// inflateBack: zlib's fast loop reads a code of n bits, or n extra bits;
// and leaves after a symbol where its input or room runs short.
void back_code(State& s, std::uint32_t n);
void back_extra(State& s, std::uint32_t n);
void back_symbol_done(State& s, const Call& c);

// Whether a match of this distance reaches no further than the history.
bool in_history(const State& s, const Call& c, std::uint32_t distance);

// Writes n bytes of a match at the output, from history where it reaches
// before this call's output.
void copy_match(const State& s, Call& c, std::uint32_t distance, std::size_t n);

}  // namespace tarrow::zc
