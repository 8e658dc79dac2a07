// A scripted platform layer for PerfTimer tests: one fake thread whose
// affinity it tracks, a counter that gives preset values, and a log of every
// pinning asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

#include "tool/platform.h"

using platform::AffinityMask;

// A mask with exactly the given processor bits set.
inline AffinityMask processors(std::initializer_list<std::size_t> bits) {
  AffinityMask mask;
  for (const std::size_t bit : bits) mask.set(bit);
  return mask;
}

class FakePlatform final : public platform::Platform {
 public:
  static constexpr platform::Handle PROCESS = 11;
  static constexpr platform::Handle THREAD = 22;

  // What the fake system answers.
  std::int64_t frequency = 1'000'000'000;
  std::deque<std::int64_t> counts;  // counter values, one per reading
  bool affinity_readable = true;
  AffinityMask process_mask;
  AffinityMask thread_affinity;       // the fake thread's current affinity
  std::vector<AffinityMask> refused;  // pinnings that fail

  // What the timer did.
  std::vector<AffinityMask> affinity_calls;       // every mask passed in, in order
  std::vector<AffinityMask> affinity_at_reading;  // the thread's affinity at each reading
  int thread_handles_asked = 0;

  void query_performance_frequency(std::int64_t* out) override { *out = frequency; }

  void query_performance_counter(std::int64_t* out) override {
    affinity_at_reading.push_back(thread_affinity);
    if (counts.empty()) {
      ADD_FAILURE() << "more counter readings than scripted";
      *out = 0;
      return;
    }
    *out = counts.front();
    counts.pop_front();
  }

  platform::Handle get_current_process() override { return PROCESS; }

  bool get_process_affinity_mask(platform::Handle process, AffinityMask* process_out,
                                 AffinityMask* system_out) override {
    EXPECT_EQ(process, PROCESS);
    if (!affinity_readable) return false;
    *process_out = process_mask;
    if (system_out != nullptr) *system_out = process_mask;
    return true;
  }

  platform::Handle get_current_thread() override {
    ++thread_handles_asked;
    return THREAD;
  }

  AffinityMask set_thread_affinity_mask(platform::Handle thread,
                                        const AffinityMask& mask) override {
    EXPECT_EQ(thread, THREAD);
    affinity_calls.push_back(mask);
    for (const AffinityMask& bad : refused) {
      if (bad == mask) return {};
    }
    const AffinityMask previous = thread_affinity;
    thread_affinity = mask;
    return previous;
  }
};
