// The operating-system services behind the program's byte storage: how much
// memory one reservation may take, a hint for huge pages, and the size of an
// open regular file. One source file per platform implements them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace platform {

// The most bytes a single reservation for the output should ask for: the
// memory the machine has, since a larger one could never be filled.
std::size_t memory_limit();

// Asks the system to back [data, data + size) with huge pages where it can,
// so that memory written for the first time costs one fault per huge page,
// not one per small page. Only a hint: nothing happens where there are none.
void advise_huge_pages(void* data, std::size_t size);

// The size of the open file when it is a regular file; nothing for a pipe, a
// device or a directory, whose length is not known before they are read.
std::optional<std::uint64_t> regular_file_size(std::FILE* file);

}  // namespace platform
