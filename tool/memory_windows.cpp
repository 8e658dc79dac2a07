// The memory services on Windows. Memory that a program allocates is charged
// against the system's commit limit at once, even before it is written, so a
// reservation takes at most half of what this process may still commit.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <limits>

#include "tool/memory.h"

namespace platform {

std::size_t memory_limit() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::numeric_limits<std::size_t>::max();
  const DWORDLONG half = status.ullAvailPageFile / 2;
  return half > std::numeric_limits<std::size_t>::max() ? std::numeric_limits<std::size_t>::max()
                                                        : static_cast<std::size_t>(half);
}

// Large pages on Windows need a privilege that ordinary accounts lack.
void advise_huge_pages(void*, std::size_t) {}

std::optional<std::uint64_t> regular_file_size(std::FILE* file) {
  struct _stat64 info {};
  if (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace platform
