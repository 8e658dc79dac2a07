// The in-order stage of the parallel decode: where the stream really is (the
// bit where the accepted decode stopped), the last window of the member in
// progress, and its checksum. It takes a chunk's stretch only if the stretch
// began where the decode before it ended, resolves its markers against the
// window, checks trailers, hands the bytes to the sink, and decodes with the
// real window whatever no chunk covers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "inflate/parallel/serial.h"
#include "inflate/parallel/stretch.h"

namespace tarrow {

enum class Flow {
  kGo,        // the stream goes on at position()
  kDone,      // the input decoded and checked to its end
  kFallback,  // something unusual: the careful decode takes over from the member's start
  kStopped,   // the sink asked to stop
};

class InOrder {
 public:
  InOrder(const Input& input, SinkOutput& out, const Resume& start, std::size_t member_start);

  const Resume& position() const { return position_; }
  // Whether a stretch that began at `start` continues the decode exactly.
  bool continues_here(const Resume& start) const;

  // Takes an accepted stretch: hands on its output, goes on with it where
  // it paused, and moves the position to where it stopped.
  Flow take(Stretch& s, std::uint64_t target);
  // Decodes from the position to the first stop at or past target.
  Flow decode_to(std::uint64_t target);

  // Where the careful decode takes over, and the bytes of that member it
  // must not hand on again.
  std::size_t member_start() const { return member_start_; }
  std::uint64_t member_delivered() const { return member_delivered_; }
  // The input used, after kDone.
  std::size_t end() const { return end_; }

 private:
  Flow hand_on(Stretch& s);
  Flow resolve_markers(const Stretch& s);
  Flow put(const std::uint8_t* data, std::size_t size, std::uint32_t check);
  void remember(const std::uint8_t* data, std::size_t size);
  Flow end_member(const Part& p);

  Input input_;
  SinkOutput& out_;
  Resume position_;
  std::array<std::uint8_t, kWindowSize> window_{};
  std::size_t window_size_ = 0;  // the last window_size_ bytes of window_ are the member's
  std::size_t member_start_ = 0;
  std::uint32_t member_check_ = 0;
  std::uint64_t member_size_ = 0;
  std::uint64_t member_delivered_ = 0;
  std::size_t end_ = 0;
  Stretch own_;  // the stretches this stage decodes itself
  std::vector<std::uint8_t> resolved_;
};

}  // namespace tarrow
