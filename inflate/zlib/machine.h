// The machine's steps, shared by its files: each runs one mode and says
// whether the machine goes on or leaves the call.
#pragma once

#include "inflate/zlib/state.h"

namespace tarrow::zc {

enum class Go { kOn, kLeave };

// Sets the fault's message and goes to kBad.
Go fail(State& s, const char* message);

// The modes from kHead to kDict.
Go header_step(State& s, Call& c);

// The modes of a block's codes, from kLenStart to kLit.
Go codes_step(State& s, Call& c);

// The fast decoder over as much of the block as the input and output allow;
// kOn when it ran (the block may have ended), kLeave when it did not apply.
bool fast_codes(State& s, Call& c);

}  // namespace tarrow::zc
