// The platform layer on Linux: the monotonic clock in nanoseconds as the
// counter, and the kernel's CPU sets as affinity masks.
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include "tool/platform.h"

namespace platform {
namespace {

constexpr std::int64_t NANOSECONDS_PER_SECOND = 1'000'000'000;

static_assert(CPU_SETSIZE <= MAX_PROCESSORS, "a CPU set must fit in an AffinityMask");

// A CPU set is an array of 64-bit words, processor n at bit n % 64 of word
// n / 64: converted a word at a time, as a bit at a time costs thousands of
// instructions at every counter reading.
constexpr std::size_t WORD_BITS = 64;
constexpr std::size_t SET_WORDS = sizeof(cpu_set_t) / sizeof(std::uint64_t);
static_assert(sizeof(cpu_set_t) % sizeof(std::uint64_t) == 0 && sizeof(unsigned long) == 8,
              "a CPU set is whole 64-bit words");

AffinityMask to_mask(const cpu_set_t& set) {
  std::uint64_t words[SET_WORDS];
  std::memcpy(words, &set, sizeof words);
  AffinityMask mask;
  for (std::size_t i = SET_WORDS; i-- > 0;) {
    mask <<= WORD_BITS;
    mask |= AffinityMask{words[i]};
  }
  return mask;
}

cpu_set_t to_cpu_set(const AffinityMask& mask) {
  const AffinityMask low_word{~std::uint64_t{0}};
  std::uint64_t words[SET_WORDS];
  for (std::size_t i = 0; i < SET_WORDS; ++i) {
    words[i] = ((mask >> (i * WORD_BITS)) & low_word).to_ullong();
  }
  cpu_set_t set;
  std::memcpy(&set, words, sizeof set);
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
