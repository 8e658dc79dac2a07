// The in-order stage of the parallel decode: where the stream really is (the
// bit where the accepted decode stopped), the last window there, and the
// member in progress with its checksum. It takes a chunk's stretch only if
// the stretch began where the decode before it ended. A plain accepted chunk
// moves the position at once (its last window is resolved here, the rest of
// its markers by a worker) and is delivered later, in order; anything else is
// decoded and delivered here, with the real window, after the chunks before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inflate/parallel/markers.h"
#include "inflate/parallel/serial.h"
#include "inflate/parallel/stretch.h"

namespace tarrow {

// A piece of a stretch's markers resolved in place: the symbols from `from`
// on, their `count` bytes from byte 2 * from of the storage, the checksum of
// those bytes, and whether every marker named a byte of the member.
struct ResolvedPiece {
  std::size_t from = 0;
  std::size_t count = 0;
  std::uint32_t check = 0;
  bool valid = true;
};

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

  // Accepts a stretch that stopped at a boundary, ahead of delivering it:
  // before is set to the window where it begins, and the position and the
  // window move to its end. false, with nothing changed, for a stretch that
  // take() must handle.
  bool accept_ahead(const Stretch& s, Window& before);
  // Delivers an accepted stretch whose markers workers resolved in place,
  // in pieces.
  Flow deliver(const Stretch& s, const std::vector<ResolvedPiece>& pieces);

  // Takes an accepted stretch whole, after every earlier one is delivered:
  // delivers its output, goes on with it where it paused, and moves the
  // position to where it stopped.
  Flow take(Stretch& s, std::uint64_t target);
  // Decodes from the position to the first stop at or past target.
  Flow decode_to(std::uint64_t target);
  // The same in two steps, so that the decode may run before the chunks
  // accepted ahead are delivered: the first output of that decode, and then
  // its delivery and the rest of it.
  void decode_own(std::uint64_t target);
  Flow take_own(std::uint64_t target) { return take(own_, target); }

  // Where the careful decode takes over, and the bytes of that member it
  // must not hand on again.
  std::size_t member_start() const { return member_start_; }
  std::uint64_t member_delivered() const { return member_delivered_; }
  // The input used, after kDone.
  std::size_t end() const { return end_; }

 private:
  Flow put(const std::uint8_t* data, std::size_t size, std::uint32_t check);
  Flow put_parts(const Stretch& s);
  void remember(const std::uint8_t* data, std::size_t size);
  void remember_stretch(const Stretch& s, const Window& before);
  Flow end_member(const Part& p);

  Input input_;
  SinkOutput& out_;
  Resume position_;
  Window window_;  // the window at position_, of the member in progress there
  std::size_t member_start_ = 0;
  std::uint32_t member_check_ = 0;
  std::uint64_t member_size_ = 0;
  std::uint64_t member_delivered_ = 0;
  std::size_t end_ = 0;
  Stretch own_;  // the stretches this stage decodes itself
};

}  // namespace tarrow
