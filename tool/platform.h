// The operating-system services that PerfTimer relies on: a high-resolution
// counter and processor affinity. One source file per platform implements
// native_platform(); tests hand PerfTimer a fake instead.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

namespace platform {

// Processors an affinity can name. Windows masks have 64 bits; Linux CPU sets
// (cpu_set_t) have 1,024, and an affinity is always carried whole, so giving a
// previous affinity back never drops processors above bit 31.
inline constexpr std::size_t MAX_PROCESSORS = 1024;

// An affinity mask: bit n set means processor n is allowed. An empty mask is
// what a failed call returns.
using AffinityMask = std::bitset<MAX_PROCESSORS>;

// A process or thread as the platform names it (a HANDLE on Windows, a process
// or thread id on Linux).
using Handle = std::intptr_t;

// The six operations, in the shape of their Windows originals.
class Platform {
 public:
  virtual ~Platform() = default;

  // Stores the counter's ticks per second.
  virtual void query_performance_frequency(std::int64_t* frequency) = 0;
  // Stores the current counter value.
  virtual void query_performance_counter(std::int64_t* count) = 0;
  virtual Handle get_current_process() = 0;
  // Stores the processors the process may run on and, unless system_mask is
  // null, those the system has (on Linux that costs a read of sysfs, a good
  // part of a short run); false on failure.
  virtual bool get_process_affinity_mask(Handle process, AffinityMask* process_mask,
                                         AffinityMask* system_mask) = 0;
  virtual Handle get_current_thread() = 0;
  // Restricts the thread to mask and returns its previous affinity, or an
  // empty mask on failure (the affinity is then unchanged).
  virtual AffinityMask set_thread_affinity_mask(Handle thread, const AffinityMask& mask) = 0;
};

// The operating system's own implementation.
Platform& native_platform();

}  // namespace platform
