// The platform layer on Linux: the monotonic clock in nanoseconds as the
// counter, and the kernel's CPU sets as affinity masks.
#include <sched.h>
#include <unistd.h>

#include <ctime>

#include "tool/platform.h"

namespace platform {
namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

static_assert(CPU_SETSIZE <= MAX_PROCESSORS, "a CPU set must fit in an AffinityMask");

AffinityMask to_mask(const cpu_set_t& set) {
  AffinityMask mask;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) mask.set(static_cast<std::size_t>(cpu));
  }
  return mask;
}

cpu_set_t to_cpu_set(const AffinityMask& mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (mask.test(static_cast<std::size_t>(cpu))) CPU_SET(cpu, &set);
  }
  return set;
}

// Processes and threads are named by their kernel ids, which the sched_*
// affinity calls accept alike; a thread id selects that thread alone.
class PosixPlatform final : public Platform {
 public:
  void query_performance_frequency(std::int64_t* frequency) override {
    *frequency = NANOSECONDS_PER_SECOND;
  }

  void query_performance_counter(std::int64_t* count) override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    *count = std::int64_t{now.tv_sec} * NANOSECONDS_PER_SECOND + now.tv_nsec;
  }

  Handle get_current_process() override { return getpid(); }

  bool get_process_affinity_mask(Handle process, AffinityMask* process_mask,
                                 AffinityMask* system_mask) override {
    cpu_set_t set;
    if (sched_getaffinity(static_cast<pid_t>(process), sizeof set, &set) != 0) return false;
    *process_mask = to_mask(set);
    if (system_mask != nullptr) *system_mask = configured_processors();
    return true;
  }

  Handle get_current_thread() override { return gettid(); }

  AffinityMask set_thread_affinity_mask(Handle thread, const AffinityMask& mask) override {
    const auto tid = static_cast<pid_t>(thread);
    cpu_set_t previous;
    if (sched_getaffinity(tid, sizeof previous, &previous) != 0) return {};
    const cpu_set_t wanted = to_cpu_set(mask);
    // A thread that has the affinity already keeps it without a call: in a
    // process started on one processor (taskset) every pin is such a one.
    if (!CPU_EQUAL(&previous, &wanted) && sched_setaffinity(tid, sizeof wanted, &wanted) != 0) {
      return {};
    }
    return to_mask(previous);
  }

 private:
  static AffinityMask configured_processors() {
    AffinityMask mask;
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    for (long cpu = 0; cpu < count && cpu < CPU_SETSIZE; ++cpu) {
      mask.set(static_cast<std::size_t>(cpu));
    }
    return mask;
  }
};

}  // namespace

Platform& native_platform() {
  static PosixPlatform instance;
  return instance;
}

}  // namespace platform
