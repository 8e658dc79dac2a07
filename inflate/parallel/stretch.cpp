// Running a stretch: the chunk decoder between its stops, the switch from
// markers to bytes once the window is clean, the trailers and headers
// between gzip members, and the checksums of the parts.
#include "inflate/parallel/stretch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/crc32.h"
#include "inflate/engine/inflater.h"
#include "inflate/formats/wrappers.h"

namespace tarrow {

namespace {

// In marked mode the output is looked at every kCleanStep symbols: once its
// last window holds no marker, the decode goes on with bytes.
constexpr std::size_t kCleanStep = 64 * 1024;

bool window_clean(const std::uint16_t* end) {
  const std::uint16_t* p = end - kWindowSize;
  std::uint16_t any = 0;
  for (std::size_t i = 0; i < kWindowSize; ++i) any |= p[i];
  return any < kMarkerBase;
}

std::uint32_t check_of(tarrow_format format, const std::uint8_t* data, std::size_t size) {
  if (format == TARROW_GZIP) return zip_crc32(data, size);
  if (format == TARROW_ZLIB) return zip_adler32(data, size);
  return 0;
}

// Where bytes may begin after the marker symbols, 16-byte aligned.
std::size_t plain_after_marked(const Stretch& s) {
  return (s.marked_pos * 2 + 15) / 16 * 16;
}

// Opens a part at the current plain position.
void open_part(Stretch& s) {
  Part p;
  p.plain_begin = s.plain_pos;
  s.parts.push_back(p);
}

void close_part(Stretch& s) {
  s.parts.back().plain_end = s.plain_pos;
}

// At the start of a gzip member's DEFLATE data, with no history: decodes the
// member whole with the engine's fast decode when it fits the output and ends
// before target, leaving the state after its final block. Anything else
// (an error, a member too large, one that goes past target, where the chunk
// decoder stops at a block boundary) leaves the stretch as it was, for the
// chunk decoder.
void decode_member_whole(Stretch& s, const Input& in, std::uint64_t target) {
  const std::size_t room = s.plain_capacity() - s.plain_pos;
  if (in.format != TARROW_GZIP || room <= kCopySlack) return;
  if (!s.engine) s.engine = std::make_unique<Inflater>();
  const ZipIntoResult r =
      s.engine->zip_inflate_into(in.data, in.size, static_cast<std::size_t>(s.state.bit / 8),
                                 s.plain() + s.plain_pos, room - kCopySlack, nullptr, 0);
  if (r.status != ZipIntoStatus::kFinished || std::uint64_t{r.input_end} * 8 > target) return;
  s.plain_pos += r.produced;
  s.state.restart(std::uint64_t{r.input_end} * 8);
  s.state.final_block = true;
}

// The member (or stream) that a final block ended: its trailer, and for
// gzip the header of the next member. Returns false when the stretch stops.
bool end_of_stream(Stretch& s, const Input& in, std::uint64_t target) {
  std::size_t at = static_cast<std::size_t>((s.state.bit + 7) / 8);
  const std::size_t trailer = in.format == TARROW_GZIP   ? kGzipTrailerSize
                              : in.format == TARROW_ZLIB ? kZlibTrailerSize
                                                         : 0;
  // A speculative stretch may have read its final block past the input.
  if (at > in.size || in.size - at < trailer) {
    s.stop = StretchStop::kError;
    return false;
  }
  Part& part = s.parts.back();
  part.plain_end = s.plain_pos;
  part.ends_stream = true;
  if (in.format == TARROW_GZIP) {
    part.trailer_check = load_le32(in.data + at);
    part.trailer_size = load_le32(in.data + at + 4);
  } else if (in.format == TARROW_ZLIB) {
    part.trailer_check = load_be32(in.data + at);
  }
  at += trailer;
  part.next = at;
  s.end = Resume{std::uint64_t{at} * 8, in.format == TARROW_GZIP};
  if (in.format != TARROW_GZIP || !starts_gzip_member(in.data + at, in.size - at)) {
    s.stop = StretchStop::kEnd;
    return false;
  }
  if (s.end.bit >= target) {
    s.stop = StretchStop::kBoundary;
    return false;
  }
  std::size_t header = 0;
  if (read_gzip_header(in.data + at, in.size - at, header) != WrapperStatus::kOk) {
    s.stop = StretchStop::kEnd;
    return false;
  }
  // A new member: no history, and bytes from here on.
  s.state.restart(std::uint64_t{at + header} * 8);
  if (s.marked_mode) {
    s.marked_mode = false;
    s.plain_offset = plain_after_marked(s);
    s.plain_pos = kWindowSize;
  }
  s.plain_floor = s.plain_pos;
  open_part(s);
  decode_member_whole(s, in, target);
  return true;
}

// Leaves marked mode: the clean last window becomes the bytes' history.
void switch_to_plain(Stretch& s) {
  const std::uint16_t* w = s.marked() + s.marked_pos - kWindowSize;
  s.plain_offset = plain_after_marked(s);
  for (std::size_t i = 0; i < kWindowSize; ++i) s.plain()[i] = static_cast<std::uint8_t>(w[i]);
  s.marked_mode = false;
  s.plain_pos = kWindowSize;
  s.plain_floor = 0;
  s.parts.back().plain_begin = kWindowSize;
}

// One call of the chunk decoder in the current mode.
DecodeStop decode_step(Stretch& s, const Input& in, std::uint64_t target) {
  if (s.marked_mode) {
    const std::size_t limit = std::min(s.marked_pos + kCleanStep + kCopySlack, s.marked_capacity());
    return decode_blocks<std::uint16_t>(in.data, in.size, s.state, s.marked(), s.marked_pos, limit,
                                        0, target);
  }
  // Bytes after many markers may find the storage nearly full.
  if (s.plain_pos + kRoundSymbols + 2 * kCopySlack > s.plain_capacity()) return DecodeStop::kFull;
  return decode_blocks<std::uint8_t>(in.data, in.size, s.state, s.plain(), s.plain_pos,
                                     s.plain_capacity(), s.plain_floor, target);
}

void decode_until_stop(Stretch& s, const Input& in, std::uint64_t target) {
  if (s.at_header) {
    s.at_header = false;
    const std::size_t at = static_cast<std::size_t>(s.start.bit / 8);
    std::size_t header = 0;
    if (read_gzip_header(in.data + at, in.size - at, header) != WrapperStatus::kOk) {
      s.stop = StretchStop::kError;
      return;
    }
    s.state.restart(std::uint64_t{at + header} * 8);
    // The input's first member is often the whole stream: tried whole, it
    // would be decoded up to a full share and then again, in the chunk that
    // every other waits for.
    if (at > 0) decode_member_whole(s, in, target);
  }
  for (;;) {
    const DecodeStop r = decode_step(s, in, target);
    switch (r) {
      case DecodeStop::kFull:
        if (!s.marked_mode) {
          s.stop = StretchStop::kPaused;
          return;
        }
        if (s.marked_pos - kWindowSize >= kWindowSize && window_clean(s.marked() + s.marked_pos)) {
          switch_to_plain(s);
        } else if (s.marked_pos + kCleanStep + kRoundSymbols + kCopySlack > s.marked_capacity()) {
          // Markers cannot be handed on before the window is known: the
          // stretch ends at its last block boundary instead, and the
          // in-order stage decodes from there with the real window.
          if (s.state.boundary_bit > s.start.bit) {
            s.marked_pos = s.state.boundary_pos;
            s.state.restart(s.state.boundary_bit);
            s.stop = StretchStop::kBoundary;
            s.end = Resume{s.state.bit, false};
            return;
          }
          s.stop = StretchStop::kPaused;
          return;
        }
        break;
      case DecodeStop::kError:
        s.stop = StretchStop::kError;
        return;
      case DecodeStop::kBoundary:
        s.stop = StretchStop::kBoundary;
        s.end = Resume{s.state.bit, false};
        return;
      case DecodeStop::kFinalEnd:
        if (!end_of_stream(s, in, target)) return;
        break;
    }
  }
}

}  // namespace

Stretch::Stretch() = default;
Stretch::~Stretch() = default;
Stretch::Stretch(Stretch&&) noexcept = default;
Stretch& Stretch::operator=(Stretch&&) noexcept = default;

// The shares are large and written through once per chunk: on Linux they
// are asked for in huge pages, which fault 512 times less often than small
// ones and take few TLB entries.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
}

void Stretch::allocate(std::size_t bytes) {
  if (storage) return;
  const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, size);
  if (p == nullptr) throw std::bad_alloc();
  // Advice: without huge pages the storage works the same.
  madvise(p, size, MADV_HUGEPAGE);
  storage_bytes = bytes;
  storage.reset(static_cast<std::uint16_t*>(p));
}

void StorageFree::operator()(std::uint16_t* p) const noexcept {
  std::free(p);
}
#else
void Stretch::allocate(std::size_t bytes) {
  if (storage) return;
  storage_bytes = bytes;
  storage.reset(new std::uint16_t[bytes / 2]);
}

void StorageFree::operator()(std::uint16_t* p) const noexcept {
  delete[] p;
}
#endif

void Stretch::begin_marked(std::uint64_t bit) {
  start = Resume{bit, false};
  found = true;
  at_header = false;
  state.restart(bit);
  marked_mode = true;
  for (std::size_t i = 0; i < kWindowSize; ++i) {
    marked()[i] = static_cast<std::uint16_t>(kMarkerBase + i);
  }
  plain_offset = 0;
  marked_pos = kWindowSize;
  plain_pos = kWindowSize;
  plain_floor = kWindowSize;
  parts.clear();
}

void Stretch::begin_plain(const Resume& at, const std::uint8_t* history, std::size_t size) {
  start = at;
  found = true;
  at_header = at.member;
  state.restart(at.bit);
  marked_mode = false;
  marked_pos = 0;
  plain_offset = 0;
  if (at.member) size = 0;
  if (size > 0) std::memcpy(plain() + kWindowSize - size, history, size);
  plain_pos = kWindowSize;
  plain_floor = kWindowSize - size;
  parts.clear();
}

void Stretch::rebase(const std::uint8_t* history, std::size_t size) {
  marked_mode = false;
  marked_pos = 0;
  plain_offset = 0;
  if (size > 0) std::memcpy(plain() + kWindowSize - size, history, size);
  plain_pos = kWindowSize;
  plain_floor = kWindowSize - size;
  parts.clear();
}

void run_stretch(Stretch& s, const Input& input, std::uint64_t target) {
  s.parts.clear();
  open_part(s);
  decode_until_stop(s, input, target);
  close_part(s);
  if (s.stop == StretchStop::kError) return;
  for (Part& p : s.parts) {
    p.check = check_of(input.format, s.plain() + p.plain_begin, p.plain_end - p.plain_begin);
  }
}

}  // namespace tarrow
