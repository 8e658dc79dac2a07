// The calling thread's affinity on Windows. There is no call that only reads
// it: setting the process mask returns the thread's mask, which is then set
// straight back.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <stdexcept>

#include "tests/tool/thread_affinity.h"

platform::AffinityMask current_thread_affinity() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    throw std::runtime_error("GetProcessAffinityMask");
  }
  const DWORD_PTR thread_mask = SetThreadAffinityMask(GetCurrentThread(), process_mask);
  if (thread_mask == 0) throw std::runtime_error("SetThreadAffinityMask");
  SetThreadAffinityMask(GetCurrentThread(), thread_mask);
  return platform::AffinityMask{thread_mask};
}
