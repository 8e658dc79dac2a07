// The counting global operator new and delete (see counting_new.h). A binary
// that compiles this file has them in place of the library's.
#include "tests/engine/counting_new.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live{0};   // live bytes
std::atomic<std::size_t> g_peak{0};   // most live bytes since the last reset
std::atomic<long> g_blocks{0};        // blocks allocated and not yet freed
std::atomic<bool> g_armed{false};     // failures apply only while armed
std::atomic<long> g_count{0};         // allocations since arming
std::atomic<long> g_fail_at{0};       // the allocation that fails (0: none)
std::atomic<std::size_t> g_limit{0};  // while armed, live bytes beyond this fail (0: none)

// Each block carries its size in a header as wide as the strictest alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_new(std::size_t n) {
  if (g_armed) {
    const long k = ++g_count;
    if (k == g_fail_at || (g_limit != 0 && g_live + n > g_limit)) throw std::bad_alloc();
  }
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  ++g_blocks;
  const std::size_t live = g_live += n;
  std::size_t peak = g_peak;
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_live -= *reinterpret_cast<std::size_t*>(block);
  --g_blocks;
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) {
  return counted_new(n);
}
void* operator new[](std::size_t n) {
  return counted_new(n);
}
// The nothrow forms too, which a sanitizer's runtime would otherwise serve
// itself, so that every block meets the delete that counts it.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  counted_delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  counted_delete(p);
}
void operator delete[](void* p) noexcept {
  counted_delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  counted_delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  counted_delete(p);
}

namespace counting_new {

std::size_t live_bytes() {
  return g_live;
}

long live_blocks() {
  return g_blocks;
}

std::size_t peak_bytes() {
  return g_peak;
}

void reset_peak() {
  g_peak = g_live.load();
}

FailureScope::FailureScope(long fail_at, std::size_t limit) {
  g_count = 0;
  g_fail_at = fail_at;
  g_limit = limit;
  g_armed = true;
}

FailureScope::~FailureScope() {
  g_armed = false;
}

}  // namespace counting_new
