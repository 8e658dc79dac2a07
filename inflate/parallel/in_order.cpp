// The in-order stage: acceptance, the windows, checksums and trailers, and
// the decode with the real window.
#include "inflate/parallel/in_order.h"

#include <algorithm>
#include <cstring>

#include "inflate/checksum/adler32.h"
#include "inflate/checksum/combine.h"
#include "inflate/checksum/crc32.h"
#include "inflate/formats/wrappers.h"
#include "inflate/parallel/block_finder.h"

namespace tarrow {

namespace {

std::uint32_t initial_check(tarrow_format format) {
  return format == TARROW_ZLIB ? 1 : 0;
}

std::uint32_t check_of(tarrow_format format, const std::uint8_t* data, std::size_t size) {
  if (format == TARROW_GZIP) return zip_crc32(data, size);
  if (format == TARROW_ZLIB) return zip_adler32(data, size);
  return 0;
}

std::uint32_t combine(tarrow_format format, std::uint32_t a, std::uint32_t b,
                      std::uint64_t size_b) {
  if (format == TARROW_GZIP) return zip_crc32_combine(a, b, size_b);
  if (format == TARROW_ZLIB) return zip_adler32_combine(a, b, size_b);
  return 0;
}

}  // namespace

InOrder::InOrder(const Input& input, SinkOutput& out, const Resume& start, std::size_t member_start)
    : input_(input),
      out_(out),
      position_(start),
      member_start_(member_start),
      member_check_(initial_check(input.format)) {}

bool InOrder::continues_here(const Resume& start) const {
  if (start.member != position_.member) return false;
  if (start.member) return start.bit == position_.bit;
  return same_stored_start(input_.data, input_.size, position_.bit, start.bit);
}

void InOrder::remember(const std::uint8_t* data, std::size_t size) {
  std::uint8_t* w = window_.bytes;
  if (size >= kWindowSize) {
    std::memcpy(w, data + size - kWindowSize, kWindowSize);
    window_.size = kWindowSize;
    return;
  }
  if (size == 0) return;
  std::memmove(w, w + size, kWindowSize - size);
  std::memcpy(w + kWindowSize - size, data, size);
  window_.size = std::min(kWindowSize, window_.size + size);
}

// The window after a stretch: its last bytes, the markers among them
// resolved against the window before it.
void InOrder::remember_stretch(const Stretch& s, const Window& before) {
  // A member's end empties the window: only the parts after the last one
  // that ends a member count.
  std::size_t first = 0;
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    if (s.parts[k].ends_stream) first = k + 1;
  }
  if (first > 0) window_.size = 0;
  for (std::size_t k = first; k < s.parts.size(); ++k) {
    const Part& p = s.parts[k];
    if (k == 0 && s.marked_count() > 0) {
      const std::size_t count = s.marked_count();
      const std::size_t tail = std::min(count, kWindowSize);
      std::uint8_t bytes[kWindowSize];
      resolve_into(s.marked() + kWindowSize + count - tail, tail, before, bytes);
      remember(bytes, tail);
    }
    const std::size_t n = p.plain_end - p.plain_begin;
    const std::size_t tail = std::min(n, kWindowSize);
    remember(s.plain() + p.plain_end - tail, tail);
    if (p.ends_stream) window_.size = 0;
  }
}

bool InOrder::accept_ahead(const Stretch& s, Window& before) {
  if (s.stop != StretchStop::kBoundary) return false;
  before = window_;
  remember_stretch(s, before);
  position_ = s.end;
  return true;
}

Flow InOrder::put(const std::uint8_t* data, std::size_t size, std::uint32_t check) {
  if (size == 0) return Flow::kGo;
  if (!out_.put(data, size)) return Flow::kStopped;
  // A member's first bytes take their checksum as it is (combining it with
  // that of nothing gives the same).
  member_check_ = member_size_ == 0 ? check : combine(input_.format, member_check_, check, size);
  member_size_ += size;
  member_delivered_ += size;
  return Flow::kGo;
}

Flow InOrder::end_member(const Part& p) {
  const bool good = input_.format != TARROW_GZIP
                        ? member_check_ == p.trailer_check || input_.format == TARROW_RAW
                        : member_check_ == p.trailer_check &&
                              static_cast<std::uint32_t>(member_size_) == p.trailer_size;
  if (!good) return Flow::kFallback;
  member_start_ = p.next;
  member_check_ = initial_check(input_.format);
  member_size_ = 0;
  member_delivered_ = 0;
  return Flow::kGo;
}

// The parts' plain bytes with their checksums, the trailers checked.
Flow InOrder::put_parts(const Stretch& s) {
  for (const Part& p : s.parts) {
    const Flow f = put(s.plain() + p.plain_begin, p.plain_end - p.plain_begin, p.check);
    if (f != Flow::kGo) return f;
    if (p.ends_stream) {
      const Flow e = end_member(p);
      if (e != Flow::kGo) return e;
    }
  }
  return Flow::kGo;
}

Flow InOrder::deliver(const Stretch& s, const std::vector<ResolvedPiece>& pieces) {
  for (const ResolvedPiece& p : pieces) {
    if (!p.valid) return Flow::kFallback;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.marked() + kWindowSize);
  for (const ResolvedPiece& p : pieces) {
    const Flow f = put(bytes + 2 * p.from, p.count, p.check);
    if (f != Flow::kGo) return f;
  }
  return put_parts(s);
}

Flow InOrder::take(Stretch& s, std::uint64_t target) {
  for (;;) {
    if (s.stop == StretchStop::kError) return Flow::kFallback;
    const Window before = window_;
    remember_stretch(s, before);
    const std::size_t count = s.marked_count();
    if (count > 0) {
      if (!resolve_in_place(s.marked() + kWindowSize, count, before)) return Flow::kFallback;
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.marked() + kWindowSize);
      const Flow f = put(bytes, count, check_of(input_.format, bytes, count));
      if (f != Flow::kGo) return f;
    }
    const Flow f = put_parts(s);
    if (f != Flow::kGo) return f;
    if (s.stop != StretchStop::kPaused) break;
    s.rebase(window_.bytes + kWindowSize - window_.size, window_.size);
    run_stretch(s, input_, target);
  }
  if (s.stop == StretchStop::kBoundary) {
    position_ = s.end;
    return Flow::kGo;
  }
  // The end of the last stream; for gzip, a byte that may begin a member but
  // whose header the stretch did not take is the careful decode's.
  const std::size_t at = static_cast<std::size_t>(s.end.bit / 8);
  if (input_.format == TARROW_GZIP && starts_gzip_member(input_.data + at, input_.size - at)) {
    return Flow::kFallback;
  }
  end_ = at;
  return Flow::kDone;
}

void InOrder::decode_own(std::uint64_t target) {
  own_.allocate();
  own_.begin_plain(position_, window_.bytes + kWindowSize - window_.size, window_.size);
  run_stretch(own_, input_, target);
}

Flow InOrder::decode_to(std::uint64_t target) {
  decode_own(target);
  return take(own_, target);
}

}  // namespace tarrow
