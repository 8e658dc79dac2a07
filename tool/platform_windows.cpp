// The platform layer on Windows: kernel32's performance counter, and affinity
// masks of DWORD_PTR width (every processor of the thread's group).
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "tool/platform.h"

namespace platform {
namespace {

static_assert(sizeof(DWORD_PTR) == sizeof(unsigned long long), "affinity masks are 64-bit");
constexpr std::size_t MASK_BITS = sizeof(DWORD_PTR) * 8;
static_assert(MASK_BITS <= MAX_PROCESSORS, "a DWORD_PTR mask must fit in an AffinityMask");

AffinityMask to_mask(DWORD_PTR bits) {
  return AffinityMask{bits};
}

// The mask's processors that a DWORD_PTR can name; higher ones do not exist here.
DWORD_PTR to_dword_ptr(const AffinityMask& mask) {
  return static_cast<DWORD_PTR>((mask & AffinityMask{~DWORD_PTR{0}}).to_ullong());
}

HANDLE to_handle(Handle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
Handle from_handle(HANDLE handle) {
  return reinterpret_cast<Handle>(handle);
}

class WindowsPlatform final : public Platform {
 public:
  void query_performance_frequency(std::int64_t* frequency) override {
    LARGE_INTEGER value{};  // stays 0 if the query fails
    QueryPerformanceFrequency(&value);
    *frequency = value.QuadPart;
  }

  void query_performance_counter(std::int64_t* count) override {
    LARGE_INTEGER value{};
    QueryPerformanceCounter(&value);
    *count = value.QuadPart;
  }

  Handle get_current_process() override { return from_handle(GetCurrentProcess()); }

  bool get_process_affinity_mask(Handle process, AffinityMask* process_mask,
                                 AffinityMask* system_mask) override {
    DWORD_PTR process_bits = 0;
    DWORD_PTR system_bits = 0;
    if (!GetProcessAffinityMask(to_handle(process), &process_bits, &system_bits)) return false;
    *process_mask = to_mask(process_bits);
    if (system_mask != nullptr) *system_mask = to_mask(system_bits);
    return true;
  }

  Handle get_current_thread() override { return from_handle(GetCurrentThread()); }

  AffinityMask set_thread_affinity_mask(Handle thread, const AffinityMask& mask) override {
    return to_mask(SetThreadAffinityMask(to_handle(thread), to_dword_ptr(mask)));
  }
};

}  // namespace

Platform& native_platform() {
  static WindowsPlatform instance;
  return instance;
}

}  // namespace platform
