// Allocation, the state check and the window of a zlib-interface stream.
#include "inflate/zlib/stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tarrow::zc {

namespace {

voidpf default_alloc(voidpf, uInt items, uInt size) {
  return std::malloc(static_cast<std::size_t>(items) * size);
}

void default_free(voidpf, voidpf address) { std::free(address); }

}  // namespace

void set_default_allocators(z_stream* strm) {
  if (strm->zalloc == Z_NULL) {
    strm->zalloc = default_alloc;
    strm->opaque = Z_NULL;
  }
  if (strm->zfree == Z_NULL) strm->zfree = default_free;
}

State* state_of(z_stream* strm) {
  if (strm == Z_NULL || strm->zalloc == Z_NULL || strm->zfree == Z_NULL) return nullptr;
  auto* s = reinterpret_cast<State*>(strm->state);
  if (s == nullptr || s->strm != strm || s->mode > Mode::kSync) return nullptr;
  return s;
}

State* make_state(z_stream* strm) {
  void* p = strm->zalloc(strm->opaque, 1, sizeof(State));
  if (p == nullptr) return nullptr;
  auto* s = new (p) State;
  s->strm = strm;
  return s;
}

void free_state(z_stream* strm, State* s) {
  if (s->window != nullptr) strm->zfree(strm->opaque, s->window);
  s->~State();
  strm->zfree(strm->opaque, s);
}

void window_room(State& s, std::size_t n) {
  if (s.window_end + n <= kWindowBuffer) return;
  std::memmove(s.window, s.window + s.window_end - kHistory, kHistory);
  s.window_end = kHistory;
}

bool update_window(State& s, const std::uint8_t* end, std::size_t n) {
  if (s.window == nullptr) {
    s.window = static_cast<std::uint8_t*>(s.strm->zalloc(s.strm->opaque, 1, kWindowBuffer));
    if (s.window == nullptr) return false;
  }
  if (!s.window_made) {
    s.window_made = true;
    s.whave = 0;
  }
  if (end - n == s.window + s.window_end) {
    s.window_end += n;
  } else if (n >= kHistory) {
    std::memcpy(s.window, end - kHistory, kHistory);
    s.window_end = kHistory;
  } else if (n != 0) {
    if (s.window_end + n > kWindowBuffer) {
      // Only the history that the new bytes leave in the window moves.
      const std::size_t keep = kHistory - n;
      std::memmove(s.window, s.window + s.window_end - keep, keep);
      s.window_end = keep;
    }
    std::memcpy(s.window + s.window_end, end - n, n);
    s.window_end += n;
  }
  const std::size_t wsize = std::size_t{1} << s.wbits;
  s.whave = static_cast<std::uint32_t>(s.whave + n < wsize ? s.whave + n : wsize);
  return true;
}

// A mismatch restarts the match; a zero where FF was expected may still be
// the start of a pattern, as the zeros before it matched.
std::size_t sync_search(std::uint32_t& found, const std::uint8_t* buffer, std::size_t n) {
  std::uint32_t got = found;
  std::size_t next = 0;
  while (next < n && got < 4) {
    if (buffer[next] == (got < 2 ? 0 : 0xFF)) ++got;
    else if (buffer[next] != 0) got = 0;
    else got = 4 - got;
    ++next;
  }
  found = got;
  return next;
}

}  // namespace tarrow::zc
