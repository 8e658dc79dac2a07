// parallel-decode: a file decoded by the parallel decode straight from its
// mapping, the bytes written to standard output as the sink receives them;
// what the scaling benchmark runs when it is not given a tarrow-zcat with -T.
//
// Usage: parallel-decode [-T THREADS] [--chunk-size BYTES] [--format gzip|zlib|raw] FILE
// THREADS 0 (the default) is every processor this process may run on;
// BYTES 0 (the default) is the decode's own chunk size.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inflate/parallel/parallel.h"

namespace {

struct Options {
  tarrow::ParallelOptions parallel;
  tarrow_format format = TARROW_GZIP;
  const char* path = nullptr;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: parallel-decode [-T THREADS] [--chunk-size BYTES] "
               "[--format gzip|zlib|raw] FILE\n");
  std::exit(2);
}

unsigned long long number(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') usage();
  return value;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if ((arg == "-T" || arg == "--threads") && has_value) {
      o.parallel.threads = static_cast<unsigned>(number(argv[++i]));
    } else if (arg == "--chunk-size" && has_value) {
      o.parallel.chunk_size = static_cast<std::size_t>(number(argv[++i]));
    } else if (arg == "--format" && has_value) {
      const std::string name = argv[++i];
      if (name == "gzip") {
        o.format = TARROW_GZIP;
      } else if (name == "zlib") {
        o.format = TARROW_ZLIB;
      } else if (name == "raw") {
        o.format = TARROW_RAW;
      } else {
        usage();
      }
    } else if (o.path == nullptr && arg.size() > 0 && arg[0] != '-') {
      o.path = argv[i];
    } else {
      usage();
    }
  }
  if (o.path == nullptr) usage();
  return o;
}

// Writes all of the piece to standard output; nonzero (stop) if that fails.
int write_out(void*, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 1;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const int fd = ::open(o.path, O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    std::fprintf(stderr, "parallel-decode: %s: %s\n", o.path, std::strerror(errno));
    return 1;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const void* map = nullptr;
  if (size > 0) {
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      std::fprintf(stderr, "parallel-decode: %s: %s\n", o.path, std::strerror(errno));
      return 1;
    }
  }
  std::size_t used = 0;
  std::uint64_t out_size = 0;
  const tarrow_status s =
      tarrow::parallel_decompress(o.format, static_cast<const std::uint8_t*>(map), size, o.parallel,
                                  write_out, nullptr, &used, &out_size);
  if (s != TARROW_OK) {
    std::fprintf(stderr, "parallel-decode: %s: %s after %llu bytes\n", o.path,
                 tarrow_status_text(s), static_cast<unsigned long long>(out_size));
    return 1;
  }
  return 0;
}
