// PerfTimer's calibration, pinned counter readings and millisecond arithmetic.
#include "tool/perf_timer.h"

namespace {

// Processors that can be chosen for pinning: bits 0 to 31 of the process mask.
constexpr int PIN_CANDIDATES = 32;
constexpr std::int64_t MS_PER_SECOND = 1000;

platform::AffinityMask mask_of(std::uint32_t bits) {
  return platform::AffinityMask{bits};
}

}  // namespace

std::int64_t PerfTimer::frequency = 0;
std::uint32_t PerfTimer::pinned_mask = 0;
platform::Platform* PerfTimer::os = &platform::native_platform();

void PerfTimer::calibrate() {
  os->query_performance_frequency(&frequency);
  pinned_mask = 0;

  // Only the process's own processors can be chosen; the system's are not asked.
  platform::AffinityMask process_mask;
  if (!os->get_process_affinity_mask(os->get_current_process(), &process_mask, nullptr) ||
      process_mask.none()) {
    return;
  }
  // The lowest processor that accepts the pinning wins; the thread gets its
  // previous affinity back at once.
  for (int bit = 0; bit < PIN_CANDIDATES; ++bit) {
    if (!process_mask.test(static_cast<std::size_t>(bit))) continue;
    const std::uint32_t candidate = std::uint32_t{1} << bit;
    const platform::AffinityMask previous =
        os->set_thread_affinity_mask(os->get_current_thread(), mask_of(candidate));
    if (previous.none()) continue;
    os->set_thread_affinity_mask(os->get_current_thread(), previous);
    pinned_mask = candidate;
    return;
  }
}

void PerfTimer::read_counter(std::int64_t& destination) {
  if (pinned_mask == 0) {
    os->query_performance_counter(&destination);
    return;
  }
  const platform::AffinityMask previous =
      os->set_thread_affinity_mask(os->get_current_thread(), mask_of(pinned_mask));
  os->query_performance_counter(&destination);
  if (previous.any()) os->set_thread_affinity_mask(os->get_current_thread(), previous);
}

std::int64_t PerfTimer::elapsed_ms() {
  if (stop_count == 0 && start_count != 0) stop();
  if (frequency == 0) return 0;
  return (stop_count - start_count) * MS_PER_SECOND / frequency;
}
