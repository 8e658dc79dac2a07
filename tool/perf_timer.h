// PerfTimer: measures one interval with the platform's high-resolution counter,
// in whole milliseconds. Every reading is taken with the thread pinned to one
// processor, chosen once per process, so all readings come from the same one.
#pragma once

#include <cstdint>

#include "tool/platform.h"

class PerfTimer {
 public:
  // Counter ticks per second; 0 until calibration.
  static std::int64_t frequency;
  // The single processor that every reading pins the thread to; 0 means that
  // readings are taken without pinning.
  static std::uint32_t pinned_mask;
  // The operating-system services in use; tests install a fake here.
  static platform::Platform* os;

  // Sets frequency and chooses pinned_mask; runs before the first reading.
  static void calibrate();
  // Reads the counter into destination, pinned to pinned_mask if there is one.
  static void read_counter(std::int64_t& destination);

  // Counter values at the start and end of the interval; 0 means not taken.
  std::int64_t start_count = 0;
  std::int64_t stop_count = 0;

  void start() { read_counter(start_count); }
  void stop() { read_counter(stop_count); }
  // Stops a running timer, then gives the interval in whole milliseconds
  // (0 for an idle timer or an unknown frequency).
  std::int64_t elapsed_ms();
};
