// The calling thread's CPU set, read with sched_getaffinity.
#include <sched.h>

#include <stdexcept>

#include "tests/tool/thread_affinity.h"

platform::AffinityMask current_thread_affinity() {
  cpu_set_t set;
  // Id 0 selects the calling thread alone, not every thread of the process.
  if (sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("sched_getaffinity");
  platform::AffinityMask mask;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    // CPU n becomes bit n; set() would throw std::out_of_range from MAX_PROCESSORS up.
    if (CPU_ISSET(cpu, &set)) mask.set(static_cast<std::size_t>(cpu));
  }
  return mask;
}
