// Reading the input file, the measured decode and the usage text of tarrow.
#include "tool/driver.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "tool/memory.h"
#include "tool/storage.h"

using namespace tarrow;

namespace {

// Appends the rest of file to input, READ_CHUNK_SIZE bytes at a time. Returns
// the errno of a failed read, or ENOMEM when input cannot grow; nothing when
// the file ended normally.
std::optional<int> append_file(std::FILE* file, std::vector<std::uint8_t>& input) {
  std::array<std::uint8_t, READ_CHUNK_SIZE> chunk;
  while (!std::feof(file)) {
    const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file);
    if (count == 0) {
      const int error = errno;
      if (std::feof(file)) break;
      return error;
    }
    try {
      input.insert(input.end(), chunk.begin(), chunk.begin() + count);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  }
  return std::nullopt;
}

void print_error(const std::exception& error) {
  std::printf("ERROR: %s\n", error.what());
}

}  // namespace

void print_usage() {
  std::puts("Usage: tarrow INFILE");
  std::puts("  INFILE - input file to inflate.");
  std::putchar('\n');
  std::puts("Example: tarrow arr_deflated.bin");
}

int finish_report(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "Error writing to standard output: %d\n", errno);
  return code == EXIT_DECODED ? EXIT_OUTPUT_ERROR : code;
}

bool read_input_file(const char* path, std::vector<std::uint8_t>& input) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::printf("Failed to open input file '%s' for reading: %d\n", path, errno);
    return false;
  }
  // A regular file's size is known before it is read: its vector is sized
  // once instead of growing by copies.
  if (const auto size = platform::regular_file_size(file)) reserve_input(input, *size);
  const std::optional<int> error = append_file(file, input);
  if (error) std::printf("Error reading input file: %d\n", *error);
  std::fclose(file);
  if (!error) return true;
  std::vector<std::uint8_t>().swap(input);  // give the storage back, not only the elements
  return false;
}

void measured_decode(Inflater& inflater, const std::vector<std::uint8_t>& input,
                     std::vector<std::uint8_t>& output, PerfTimer& timer) {
  try {
    timer.start();
    inflater.zip_inflate(input, 0, output);
    timer.stop();
  } catch (const std::exception& error) {
    print_error(error);
  } catch (const std::exception* error) {
    // The engine raises a pointer to an object it allocated; it is ours now.
    print_error(*error);
    delete error;
  }
}
