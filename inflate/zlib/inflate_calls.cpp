// zlib's inflate calls on the machine: set-up, the decode call, resets and
// the end, with zlib's answers for every argument zlib refuses.
#include <algorithm>
#include <cstring>
#include <new>

#include "inflate/checksum/adler32.h"
#include "inflate/zlib/stream.h"

using tarrow::zc::Mode;
using tarrow::zc::State;

namespace tarrow::zc {
namespace {

bool version_matches(const char* version, int stream_size) {
  return version != Z_NULL && version[0] == ZLIB_VERSION[0] &&
         stream_size == static_cast<int>(sizeof(z_stream));
}

int data_type_of(const State& s) {
  return static_cast<int>(s.bits) + (s.last ? 64 : 0) + (s.mode == Mode::kType ? 128 : 0) +
         (s.mode == Mode::kLenStart || s.mode == Mode::kCopyStart ? 256 : 0);
}

}  // namespace
}  // namespace tarrow::zc

using namespace tarrow::zc;

extern "C" {

int inflateResetKeep(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr) return Z_STREAM_ERROR;
  strm->total_in = strm->total_out = 0;
  s->total = 0;
  s->read = 0;
  strm->msg = Z_NULL;
  if (s->wrap != 0) strm->adler = static_cast<uLong>(s->wrap & 1);
  s->mode = Mode::kHead;
  s->last = false;
  s->havedict = false;
  s->flags = -1;
  s->head = Z_NULL;
  s->hold = 0;
  s->bits = 0;
  s->codes_used = 0;
  s->codes_pending = CodesPending::kNone;
  s->back = -1;
  return Z_OK;
}

int inflateReset(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr) return Z_STREAM_ERROR;
  s->window_made = false;
  s->whave = 0;
  return inflateResetKeep(strm);
}

int inflateReset2(z_streamp strm, int windowBits) {
  State* s = state_of(strm);
  if (s == nullptr) return Z_STREAM_ERROR;
  int wrap = 0;
  if (windowBits < 0) {
    if (windowBits < -15) return Z_STREAM_ERROR;
    windowBits = -windowBits;
  } else {
    wrap = (windowBits >> 4) + 5;
    if (windowBits < 48) windowBits &= 15;
  }
  if (windowBits != 0 && (windowBits < 8 || windowBits > 15)) return Z_STREAM_ERROR;
  if (s->window != nullptr && s->wbits != windowBits) {
    strm->zfree(strm->opaque, s->window);
    s->window = nullptr;
  }
  s->wrap = wrap;
  s->wbits = windowBits;
  return inflateReset(strm);
}

int inflateInit2_(z_streamp strm, int windowBits, const char* version, int stream_size) {
  if (!version_matches(version, stream_size)) return Z_VERSION_ERROR;
  if (strm == Z_NULL) return Z_STREAM_ERROR;
  strm->msg = Z_NULL;
  set_default_allocators(strm);
  State* s = make_state(strm);
  if (s == nullptr) return Z_MEM_ERROR;
  strm->state = reinterpret_cast<internal_state*>(s);
  const int ret = inflateReset2(strm, windowBits);
  if (ret != Z_OK) {
    free_state(strm, s);
    strm->state = Z_NULL;
  }
  return ret;
}

int inflateInit_(z_streamp strm, const char* version, int stream_size) {
  return inflateInit2_(strm, MAX_WBITS, version, stream_size);
}

int inflate(z_streamp strm, int flush) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode || strm->next_out == Z_NULL ||
      (strm->next_in == Z_NULL && strm->avail_in != 0))
    return Z_STREAM_ERROR;
  if (s->mode == Mode::kType) s->mode = Mode::kTypeDo;
  s->small_refused = false;
  const uInt avail_in = strm->avail_in;
  // With history and little room, the call decodes at the window's end,
  // right after the history, and its output is copied out: the window
  // takes it at no cost, and matches find the history as the output's own
  // start instead of in a buffer apart. That pays where matches reach back
  // often: not in stored blocks, and not where the stream so far expands
  // its input less than twice (few matches) or more than 16 times (long
  // ones, few for their bytes).
  const bool near = s->whave != 0 && strm->avail_out <= kNearRoom &&
                    (s->mode < Mode::kStored || s->mode > Mode::kCopy) &&
                    s->total >= 2 * s->read && s->total <= 16 * s->read;
  std::uint8_t* to = strm->next_out;
  if (near) {
    window_room(*s, strm->avail_out);
    to = s->window + s->window_end;
  }
  Call c{{strm->next_in, strm->avail_in, s->hold, s->bits}, to, to, strm->avail_out, to, to,
         flush, Z_OK, false, near};
  run(*s, c);

  const auto out = static_cast<std::size_t>(c.put - c.begin);
  if (near) std::memcpy(strm->next_out, c.begin, out);
  strm->next_in = const_cast<Bytef*>(c.in.next);
  strm->avail_in = static_cast<uInt>(c.in.have);
  strm->next_out += out;
  strm->avail_out = static_cast<uInt>(c.left);
  s->hold = c.in.hold;
  s->bits = c.in.bits;
  if (c.bare) return c.ret;

  // zlib keeps a window once it has one, and makes one for output unless
  // the stream ended or failed in a call that was to finish it.
  const auto fresh = static_cast<std::size_t>(c.put - c.window_from);
  if (s->window_made ||
      (fresh != 0 && s->mode < Mode::kBad && (s->mode < Mode::kCheck || flush != Z_FINISH))) {
    if (!update_window(*s, c.put, fresh)) {
      s->mode = Mode::kMem;
      return Z_MEM_ERROR;
    }
  }
  const uInt in = avail_in - strm->avail_in;
  strm->total_in += in;
  s->read += in;
  strm->total_out += out;
  account(*s, c);
  strm->data_type = data_type_of(*s);
  int ret = c.ret;
  if (((in == 0 && out == 0) || flush == Z_FINISH) && ret == Z_OK) ret = Z_BUF_ERROR;
  return ret;
}

int inflateEnd(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr) return Z_STREAM_ERROR;
  free_state(strm, s);
  strm->state = Z_NULL;
  return Z_OK;
}

int inflateSetDictionary(z_streamp strm, const Bytef* dictionary, uInt dictLength) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  if (s->wrap != 0 && s->mode != Mode::kDict) return Z_STREAM_ERROR;
  if (s->mode == Mode::kDict && tarrow::zip_adler32(dictionary, dictLength, 1) != s->check)
    return Z_DATA_ERROR;
  if (!update_window(*s, dictionary + dictLength, dictLength)) {
    s->mode = Mode::kMem;
    return Z_MEM_ERROR;
  }
  s->havedict = true;
  return Z_OK;
}

int inflateGetDictionary(z_streamp strm, Bytef* dictionary, uInt* dictLength) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  if (s->whave != 0 && dictionary != Z_NULL)
    std::memcpy(dictionary, s->window + s->window_end - s->whave, s->whave);
  if (dictLength != Z_NULL) *dictLength = s->whave;
  return Z_OK;
}

int inflateGetHeader(z_streamp strm, gz_headerp head) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode || (s->wrap & kWrapGzip) == 0) return Z_STREAM_ERROR;
  s->head = head;
  head->done = 0;
  return Z_OK;
}

int inflatePrime(z_streamp strm, int bits, int value) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  if (bits == 0) return Z_OK;
  if (bits < 0) {
    s->hold = 0;
    s->bits = 0;
    return Z_OK;
  }
  if (bits > 16 || s->bits + static_cast<std::uint32_t>(bits) > 32) return Z_STREAM_ERROR;
  const auto v = static_cast<std::uint64_t>(static_cast<std::uint32_t>(value) & ((1u << bits) - 1));
  s->hold += v << s->bits;
  s->bits += static_cast<std::uint32_t>(bits);
  return Z_OK;
}

long inflateMark(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return -(1L << 16);
  const auto back = static_cast<unsigned long>(static_cast<long>(s->back)) << 16;
  const unsigned long within = s->mode == Mode::kCopy    ? s->length
                               : s->mode == Mode::kMatch ? s->was - s->length
                                                         : 0;
  return static_cast<long>(back + within);
}

// This build, like Debian's zlib, does not decode distances beyond the
// window as zeros: the request is refused and the check stays on.
int inflateUndermine(z_streamp strm, int subvert) {
  (void)subvert;
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  return Z_DATA_ERROR;
}

int inflateValidate(z_streamp strm, int check) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  if (check != 0 && s->wrap != 0) s->wrap |= kWrapCheck;
  else s->wrap &= ~kWrapCheck;
  return Z_OK;
}

unsigned long inflateCodesUsed(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return static_cast<unsigned long>(-1);
  count_codes(*s);
  return s->codes_used;
}

int inflateSyncPoint(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  return s->mode == Mode::kStored && s->bits == 0 ? 1 : 0;
}

int inflateSync(z_streamp strm) {
  State* s = state_of(strm);
  if (s == nullptr || s->back_mode) return Z_STREAM_ERROR;
  if (strm->avail_in == 0 && s->bits < 8) return Z_BUF_ERROR;
  if (s->mode != Mode::kSync) {
    // The whole bytes still in the bit buffer are searched first.
    s->mode = Mode::kSync;
    s->hold >>= s->bits & 7;
    s->bits -= s->bits & 7;
    std::uint8_t buffer[8];
    std::size_t n = 0;
    while (s->bits >= 8) {
      buffer[n++] = static_cast<std::uint8_t>(s->hold);
      s->hold >>= 8;
      s->bits -= 8;
    }
    s->have = 0;
    sync_search(s->have, buffer, n);
  }
  const std::size_t n = sync_search(s->have, strm->next_in, strm->avail_in);
  strm->next_in += n;
  strm->avail_in -= static_cast<uInt>(n);
  strm->total_in += n;
  if (s->have != 4) return Z_DATA_ERROR;
  if (s->flags == -1) s->wrap = 0;
  else s->wrap &= ~kWrapCheck;
  const int flags = s->flags;
  const uLong in = strm->total_in;
  const uLong out = strm->total_out;
  inflateReset(strm);
  strm->total_in = in;
  strm->total_out = out;
  s->flags = flags;
  s->mode = Mode::kType;
  return Z_OK;
}

int inflateCopy(z_streamp dest, z_streamp source) {
  State* from = state_of(source);
  if (from == nullptr || from->back_mode || dest == Z_NULL) return Z_STREAM_ERROR;
  void* p = source->zalloc(source->opaque, 1, sizeof(State));
  if (p == nullptr) return Z_MEM_ERROR;
  std::uint8_t* window = nullptr;
  if (from->window != nullptr) {
    window = static_cast<std::uint8_t*>(source->zalloc(source->opaque, 1, kWindowBuffer));
    if (window == nullptr) {
      source->zfree(source->opaque, p);
      return Z_MEM_ERROR;
    }
    std::memcpy(window, from->window + from->window_end - kHistory, kHistory);
  }
  std::memcpy(static_cast<void*>(dest), source, sizeof(z_stream));
  auto* to = new (p) State(*from);
  to->strm = dest;
  to->window = window;
  to->window_end = kHistory;
  to->fast_built = false;
  to->fast_refused = false;
  if (from->lit_code == &from->lit_own) to->lit_code = &to->lit_own;
  if (from->dist_code == &from->dist_own) to->dist_code = &to->dist_own;
  dest->state = reinterpret_cast<internal_state*>(to);
  return Z_OK;
}

}  // extern "C"
