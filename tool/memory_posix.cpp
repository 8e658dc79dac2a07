// The memory services on Linux: the physical memory for the reservation
// limit, transparent huge pages through madvise, and fstat for file sizes.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "tool/memory.h"

namespace platform {
namespace {

// Transparent huge pages on x86-64 and ARM64 with 4 KiB base pages.
constexpr std::uintptr_t HUGE_PAGE_SIZE = std::uintptr_t{2} << 20;

}  // namespace

std::size_t memory_limit() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::size_t>::max();
  const auto bytes =
      static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
  return bytes > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                         : static_cast<std::size_t>(bytes);
}

void advise_huge_pages(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // madvise takes whole pages: the huge pages that lie entirely inside.
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + HUGE_PAGE_SIZE - 1) & ~(HUGE_PAGE_SIZE - 1);
  const std::uintptr_t last = (begin + size) & ~(HUGE_PAGE_SIZE - 1);
  // The advice is a hint; where the kernel has no huge pages it is refused
  // and the memory works as before.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace platform
