// What the zlib calls share: the allocators, the state check, the window.
#pragma once

#include "inflate/zlib/state.h"

namespace tarrow::zc {

// zlib's defaults where a stream's zalloc and zfree are Z_NULL.
void set_default_allocators(z_stream* strm);

// The stream's state, or nullptr where zlib's inflate would refuse the
// stream: null, without allocators, or without a state of its own.
State* state_of(z_stream* strm);

// Makes the state in memory from strm's zalloc, or nullptr.
State* make_state(z_stream* strm);
// Frees the state and everything it holds.
void free_state(z_stream* strm, State* s);

// Adds n bytes ending at end to the window, making it the first time;
// false where its memory cannot be had. Bytes already at the window's end
// (a near call's output) are only counted in.
bool update_window(State& s, const std::uint8_t* end, std::size_t n);

// Makes room for n bytes (at most kNearRoom) after the history, moving it
// to the buffer's start where they would not fit.
void window_room(State& s, std::size_t n);

// Looks for the bytes 00 00 FF FF that end an empty stored block (a flush
// point) in buffer[0..n): found counts the pattern's bytes matched so far,
// across calls. Returns the bytes read: up to the pattern's end, or n.
std::size_t sync_search(std::uint32_t& found, const std::uint8_t* buffer, std::size_t n);

}  // namespace tarrow::zc
