// Heap accounting for the test binaries that compile counting_new.cpp, which
// replaces their global operator new and delete: live bytes and blocks, the
// peak of live bytes, and allocations that fail on demand.
#pragma once

#include <cstddef>

namespace counting_new {

std::size_t live_bytes();
long live_blocks();

// The most live bytes since the last reset_peak.
std::size_t peak_bytes();
void reset_peak();

// While one lives, the fail_at-th allocation after its start (0: none) throws
// std::bad_alloc, and so does every one that would take the live bytes beyond
// limit (0: no limit).
class FailureScope {
 public:
  FailureScope(long fail_at, std::size_t limit);
  ~FailureScope();
  FailureScope(const FailureScope&) = delete;
  FailureScope& operator=(const FailureScope&) = delete;
};

}  // namespace counting_new
