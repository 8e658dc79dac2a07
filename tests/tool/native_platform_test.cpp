// PerfTimer over the real platform layer: calibration and readings leave the
// thread's affinity as they found it, and the counter runs at the frequency
// that the layer states.
#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <thread>

#include "tests/tool/thread_affinity.h"
#include "tool/perf_timer.h"

namespace {

TEST(NativePlatformTest, AffinityIsTheSameBeforeAndAfterCalibrationAndReadings) {
  ASSERT_EQ(PerfTimer::os, &platform::native_platform());
  const platform::AffinityMask before = current_thread_affinity();

  PerfTimer::calibrate();
  EXPECT_EQ(current_thread_affinity(), before);
  EXPECT_GT(PerfTimer::frequency, 0);
  // Either no pinning, or one processor that the thread may run on.
  if (PerfTimer::pinned_mask != 0) {
    EXPECT_EQ(std::bitset<32>(PerfTimer::pinned_mask).count(), 1u);
    EXPECT_TRUE((before & platform::AffinityMask{PerfTimer::pinned_mask}).any());
  }

  PerfTimer timer;
  timer.start();
  EXPECT_EQ(current_thread_affinity(), before);
  timer.stop();
  EXPECT_EQ(current_thread_affinity(), before);
  EXPECT_GT(timer.start_count, 0);
  EXPECT_GE(timer.stop_count, timer.start_count);
}

TEST(NativePlatformTest, CounterAndFrequencyAgreeOnTheUnit) {
  constexpr auto pause = std::chrono::milliseconds(30);
  PerfTimer::calibrate();
  PerfTimer timer;
  timer.start();
  std::this_thread::sleep_for(pause);
  timer.stop();
  // A counter and a frequency in different units would be off by a factor of
  // a thousand or more; the upper bound leaves room for a loaded machine.
  EXPECT_GE(timer.elapsed_ms(), 25);
  EXPECT_LE(timer.elapsed_ms(), 10'000);
}

// A pin that the system refuses (here to a processor that no machine of
// these tests has) must read as a failure, an empty mask, and leave the
// thread's affinity alone: the timer then takes its readings unpinned.
TEST(NativePlatformTest, RefusedPinReturnsAnEmptyMaskAndKeepsTheAffinity) {
  platform::Platform& os = platform::native_platform();
  const platform::AffinityMask before = current_thread_affinity();
  platform::AffinityMask absent;
  absent.set(platform::MAX_PROCESSORS - 1);
  if ((before & absent).any()) GTEST_SKIP() << "this machine has that processor";

  EXPECT_TRUE(os.set_thread_affinity_mask(os.get_current_thread(), absent).none());
  EXPECT_EQ(current_thread_affinity(), before);
}

// Pinning a thread to the affinity it has already (as every pin is in a
// process started on one processor) succeeds like any other: it returns the
// affinity, which stays as it was, and a pin to another processor still moves
// the thread.
TEST(NativePlatformTest, PinToTheCurrentAffinityReturnsItAndOthersStillApply) {
  platform::Platform& os = platform::native_platform();
  const platform::AffinityMask before = current_thread_affinity();
  ASSERT_TRUE(before.any());

  EXPECT_EQ(os.set_thread_affinity_mask(os.get_current_thread(), before), before);
  EXPECT_EQ(current_thread_affinity(), before);

  if (before.count() < 2) GTEST_SKIP() << "the test runs on one processor";
  platform::AffinityMask lowest;
  for (std::size_t cpu = 0; !lowest.any(); ++cpu) lowest.set(cpu, before.test(cpu));
  EXPECT_EQ(os.set_thread_affinity_mask(os.get_current_thread(), lowest), before);
  EXPECT_EQ(current_thread_affinity(), lowest);
  EXPECT_EQ(os.set_thread_affinity_mask(os.get_current_thread(), before), lowest);
  EXPECT_EQ(current_thread_affinity(), before);
}

}  // namespace
