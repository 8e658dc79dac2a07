// The in-order stage: acceptance, marker resolution, checksums and trailers,
// and the decode with the real window.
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

// Markers are resolved into bytes this many at a time.
constexpr std::size_t kResolveStep = 64 * 1024;

std::uint32_t initial_check(tarrow_format format) { return format == TARROW_ZLIB ? 1 : 0; }

std::uint32_t check_of(tarrow_format format, const std::uint8_t* data, std::size_t size) {
  if (format == TARROW_GZIP) return zip_crc32(data, size);
  if (format == TARROW_ZLIB) return zip_adler32(data, size);
  return 0;
}

std::uint32_t combine(tarrow_format format, std::uint32_t a, std::uint32_t b, std::uint64_t size_b) {
  if (format == TARROW_GZIP) return zip_crc32_combine(a, b, size_b);
  if (format == TARROW_ZLIB) return zip_adler32_combine(a, b, size_b);
  return 0;
}

}  // namespace

InOrder::InOrder(const Input& input, SinkOutput& out, const Resume& start,
                 std::size_t member_start)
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
  if (size >= kWindowSize) {
    std::memcpy(window_.data(), data + size - kWindowSize, kWindowSize);
    window_size_ = kWindowSize;
    return;
  }
  std::memmove(window_.data(), window_.data() + size, kWindowSize - size);
  std::memcpy(window_.data() + kWindowSize - size, data, size);
  window_size_ = std::min(kWindowSize, window_size_ + size);
}

Flow InOrder::put(const std::uint8_t* data, std::size_t size, std::uint32_t check) {
  if (size == 0) return Flow::kGo;
  if (!out_.put(data, size)) return Flow::kStopped;
  member_check_ = combine(input_.format, member_check_, check, size);
  member_size_ += size;
  member_delivered_ += size;
  remember(data, size);
  return Flow::kGo;
}

Flow InOrder::resolve_markers(const Stretch& s) {
  // The markers name the window as it was where the stretch began.
  const std::array<std::uint8_t, kWindowSize> before = window_;
  const std::size_t lowest = kWindowSize - window_size_;
  resolved_.resize(kResolveStep);
  const std::uint16_t* symbols = s.marked.get() + kWindowSize;
  const std::size_t count = s.marked_count();
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kResolveStep, count - done);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint16_t v = symbols[done + i];
      if (v < kMarkerBase) {
        resolved_[i] = static_cast<std::uint8_t>(v);
        continue;
      }
      const std::size_t at = v - kMarkerBase;
      // A match that reaches before the member's first byte.
      if (at < lowest) return Flow::kFallback;
      resolved_[i] = before[at];
    }
    const Flow f = put(resolved_.data(), n, check_of(input_.format, resolved_.data(), n));
    if (f != Flow::kGo) return f;
    done += n;
  }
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
  window_size_ = 0;
  return Flow::kGo;
}

Flow InOrder::hand_on(Stretch& s) {
  for (std::size_t k = 0; k < s.parts.size(); ++k) {
    const Part& p = s.parts[k];
    if (k == 0 && s.marked_count() > 0) {
      const Flow f = resolve_markers(s);
      if (f != Flow::kGo) return f;
    }
    const Flow f = put(s.plain.get() + p.plain_begin, p.plain_end - p.plain_begin, p.check);
    if (f != Flow::kGo) return f;
    if (p.ends_stream) {
      const Flow e = end_member(p);
      if (e != Flow::kGo) return e;
    }
  }
  return Flow::kGo;
}

Flow InOrder::take(Stretch& s, std::uint64_t target) {
  for (;;) {
    if (s.stop == StretchStop::kError) return Flow::kFallback;
    const Flow f = hand_on(s);
    if (f != Flow::kGo) return f;
    if (s.stop != StretchStop::kPaused) break;
    s.rebase(window_.data() + kWindowSize - window_size_, window_size_);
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

Flow InOrder::decode_to(std::uint64_t target) {
  own_.allocate();
  own_.begin_plain(position_, window_.data() + kWindowSize - window_size_, window_size_);
  run_stretch(own_, input_, target);
  return take(own_, target);
}

}  // namespace tarrow
