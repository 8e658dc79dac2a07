// inflateBack: a raw DEFLATE stream decoded from the caller's input function
// into the caller's window, handed to its output function each time the
// window fills and once at the end, on the same machine as inflate.
#include "inflate/zlib/stream.h"

using tarrow::zc::Mode;
using tarrow::zc::State;

extern "C" {

int inflateBackInit_(z_streamp strm, int windowBits, unsigned char* window, const char* version,
                     int stream_size) {
  if (version == Z_NULL || version[0] != ZLIB_VERSION[0] ||
      stream_size != static_cast<int>(sizeof(z_stream)))
    return Z_VERSION_ERROR;
  if (strm == Z_NULL || window == Z_NULL || windowBits < 8 || windowBits > 15) return Z_STREAM_ERROR;
  strm->msg = Z_NULL;
  tarrow::zc::set_default_allocators(strm);
  State* s = tarrow::zc::make_state(strm);
  if (s == nullptr) return Z_MEM_ERROR;
  strm->state = reinterpret_cast<internal_state*>(s);
  s->back_mode = true;
  s->back_window = window;
  s->back_size = 1u << windowBits;
  s->wbits = windowBits;
  return Z_OK;
}

// The machine leaves either for input (the reader starved) or for room; the
// functions are called for the one it needs, in the order zlib calls them.
int inflateBack(z_streamp strm, in_func in, void* in_desc, out_func out, void* out_desc) {
  State* s = tarrow::zc::state_of(strm);
  if (s == nullptr || !s->back_mode || in == nullptr || out == nullptr) return Z_STREAM_ERROR;
  strm->msg = Z_NULL;
  s->mode = Mode::kType;
  s->last = false;
  s->wrap = 0;
  s->back_wrapped = false;
  s->back_loop.on = false;
  s->back_symbol = false;
  s->back = -1;
  tarrow::zc::Call c{{strm->next_in, strm->next_in != Z_NULL ? strm->avail_in : 0u, 0, 0},
                     s->back_window, s->back_window, s->back_size, s->back_window,
                     s->back_window, Z_NO_FLUSH, Z_OK, false};
  int ret = Z_OK;
  for (;;) {
    c.in.starved = false;
    c.ret = Z_OK;
    tarrow::zc::run(*s, c);
    if (c.ret != Z_OK) {
      ret = c.ret;
      break;
    }
    if (c.in.starved) {
      z_const unsigned char* next = Z_NULL;
      c.in.have = in(in_desc, &next);
      c.in.next = next;
      s->prev_quiet = false;
      if (c.in.have == 0) {
        c.in.next = Z_NULL;
        ret = Z_BUF_ERROR;
        break;
      }
    } else {
      c.put = c.begin = c.check_from = c.window_from = s->back_window;
      c.left = s->back_size;
      s->back_wrapped = true;
      if (out(out_desc, s->back_window, s->back_size) != 0) {
        ret = Z_BUF_ERROR;
        break;
      }
    }
  }
  // Whatever the end, the output in the window goes out.
  if (c.left < s->back_size &&
      out(out_desc, s->back_window, static_cast<unsigned>(s->back_size - c.left)) != 0 &&
      ret == Z_STREAM_END)
    ret = Z_BUF_ERROR;
  strm->next_in = const_cast<Bytef*>(c.in.next);
  strm->avail_in = static_cast<uInt>(c.in.have);
  s->hold = c.in.hold;
  s->bits = c.in.bits;
  return ret;
}

int inflateBackEnd(z_streamp strm) {
  if (strm == Z_NULL || strm->state == Z_NULL || strm->zfree == Z_NULL) return Z_STREAM_ERROR;
  tarrow::zc::free_state(strm, reinterpret_cast<State*>(strm->state));
  strm->state = Z_NULL;
  return Z_OK;
}

}  // extern "C"
