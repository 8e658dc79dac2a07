// PerfTimer against a scripted platform layer: which processor calibration
// chooses, how readings pin and give the affinity back, and the millisecond
// arithmetic.
#include "tool/perf_timer.h"

#include <gtest/gtest.h>

#include "tests/tool/fake_platform.h"

namespace {

// Installs a fresh fake as the timer's platform and puts the process-wide
// state back afterwards.
class PerfTimerTest : public ::testing::Test {
 protected:
  PerfTimerTest() : saved_os_(PerfTimer::os) {
    PerfTimer::os = &fake_;
    PerfTimer::frequency = 0;
    PerfTimer::pinned_mask = 0;
  }
  ~PerfTimerTest() override {
    PerfTimer::os = saved_os_;
    PerfTimer::frequency = 0;
    PerfTimer::pinned_mask = 0;
  }

  // Lets the process and its thread run on exactly these processors.
  void allow(std::initializer_list<std::size_t> bits) {
    fake_.process_mask = processors(bits);
    fake_.thread_affinity = fake_.process_mask;
  }

  FakePlatform fake_;

 private:
  platform::Platform* saved_os_;
};

TEST_F(PerfTimerTest, CalibrationPinsToLowestAllowedProcessorAndGivesAffinityBack) {
  allow({2, 5});
  PerfTimer::calibrate();

  EXPECT_EQ(PerfTimer::frequency, 1'000'000'000);
  EXPECT_EQ(PerfTimer::pinned_mask, 4u);
  // Bits 0 and 1 are not tried; the trial pin is undone straight away.
  const std::vector<AffinityMask> expected{processors({2}), processors({2, 5})};
  EXPECT_EQ(fake_.affinity_calls, expected);
  EXPECT_EQ(fake_.thread_affinity, processors({2, 5}));
}

TEST_F(PerfTimerTest, CalibrationMovesOnWhenThePinIsRefused) {
  allow({2, 5});
  fake_.refused = {processors({2})};
  PerfTimer::calibrate();

  EXPECT_EQ(PerfTimer::pinned_mask, 32u);
  const std::vector<AffinityMask> expected{processors({2}), processors({5}), processors({2, 5})};
  EXPECT_EQ(fake_.affinity_calls, expected);
  EXPECT_EQ(fake_.thread_affinity, processors({2, 5}));
}

TEST_F(PerfTimerTest, NoPinningWhenNoCandidateIsUsable) {
  struct Case {
    const char* why;
    bool readable;
    AffinityMask process_mask;
    std::vector<AffinityMask> refused;
  };
  const Case cases[] = {
      {"affinity cannot be read", false, processors({0, 1}), {}},
      {"empty process mask", true, AffinityMask{}, {}},
      {"only processors above bit 31", true, processors({32, 40}), {}},
      {"every pin refused", true, processors({0, 31}), {processors({0}), processors({31})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform fake;
    fake.affinity_readable = c.readable;
    fake.process_mask = c.process_mask;
    fake.thread_affinity = processors({0, 1});
    fake.refused = c.refused;
    fake.counts = {123};
    PerfTimer::os = &fake;
    PerfTimer::pinned_mask = 8;  // a leftover from an earlier calibration
    PerfTimer::calibrate();
    EXPECT_EQ(PerfTimer::pinned_mask, 0u);
    EXPECT_EQ(fake.affinity_calls.size(), c.refused.size());

    // The reading is taken as it is, without touching the affinity.
    std::int64_t count = 0;
    PerfTimer::read_counter(count);
    EXPECT_EQ(count, 123);
    EXPECT_EQ(fake.affinity_calls.size(), c.refused.size());
    EXPECT_EQ(fake.thread_affinity, processors({0, 1}));
  }
  PerfTimer::os = &fake_;
}

TEST_F(PerfTimerTest, ReadingsArePinnedAndRestoreTheWholePreviousAffinity) {
  // Processors above bit 31 can not be chosen but must survive every reading.
  const AffinityMask wide = processors({3, 40, 100, 1023});
  fake_.process_mask = wide;
  fake_.thread_affinity = wide;
  fake_.counts = {1000, 2000};
  PerfTimer::calibrate();
  ASSERT_EQ(PerfTimer::pinned_mask, 8u);
  EXPECT_EQ(fake_.thread_affinity, wide);

  PerfTimer timer;
  timer.start();
  EXPECT_EQ(fake_.thread_affinity, wide);
  timer.stop();
  EXPECT_EQ(fake_.thread_affinity, wide);

  EXPECT_EQ(timer.start_count, 1000);
  EXPECT_EQ(timer.stop_count, 2000);
  const std::vector<AffinityMask> pinned{processors({3}), processors({3})};
  EXPECT_EQ(fake_.affinity_at_reading, pinned);
  // Every affinity change asks for the thread's handle anew.
  EXPECT_EQ(fake_.thread_handles_asked, static_cast<int>(fake_.affinity_calls.size()));
}

TEST_F(PerfTimerTest, ReadingWhosePinFailsIsTakenUnpinnedAndSetsNothingBack) {
  allow({2, 5});
  PerfTimer::calibrate();
  ASSERT_EQ(PerfTimer::pinned_mask, 4u);
  fake_.refused = {processors({2})};
  fake_.affinity_calls.clear();
  fake_.counts = {77};

  std::int64_t count = 0;
  PerfTimer::read_counter(count);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(fake_.affinity_calls, std::vector<AffinityMask>{processors({2})});
  EXPECT_EQ(fake_.affinity_at_reading, std::vector<AffinityMask>{processors({2, 5})});
}

TEST_F(PerfTimerTest, IdleTimerGivesZeroWithoutReading) {
  PerfTimer::frequency = 1000;
  PerfTimer timer;
  EXPECT_EQ(timer.elapsed_ms(), 0);
  EXPECT_EQ(timer.stop_count, 0);
  EXPECT_TRUE(fake_.affinity_at_reading.empty());
}

TEST_F(PerfTimerTest, ElapsedStopsARunningTimerOnce) {
  PerfTimer::frequency = 1'000'000;  // microsecond ticks
  fake_.counts = {1'000, 8'000, 99'000};
  PerfTimer timer;
  timer.start();
  EXPECT_EQ(timer.elapsed_ms(), 7);
  EXPECT_EQ(timer.stop_count, 8'000);
  // The second call reads nothing: same value, the third count stays unread.
  EXPECT_EQ(timer.elapsed_ms(), 7);
  EXPECT_EQ(fake_.counts.size(), 1u);
}

TEST_F(PerfTimerTest, MillisecondsAreWholeAndTruncated) {
  struct Case {
    std::int64_t frequency, start, stop, ms;
  };
  const Case cases[] = {
      {1'000'000'000, 5, 5 + 2'500'000, 2},  // two and a half milliseconds
      {1'000'000'000, 5, 5 + 999'999, 0},    // just under one millisecond
      {1'000'000'000, 1, 1 + 1'000'000, 1},  // exactly one
      {3'579'545, 10, 10 + 3'579'545 * 2, 2000},
      {0, 5, 5 + 2'500'000, 0},  // unknown frequency: no division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    PerfTimer::frequency = c.frequency;
    PerfTimer timer;
    timer.start_count = c.start;
    timer.stop_count = c.stop;
    EXPECT_EQ(timer.elapsed_ms(), c.ms);
  }
}

}  // namespace
