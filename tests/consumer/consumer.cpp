// Decodes a zlib file with the tarrow engine and checks its Adler-32 trailer:
// a program built against an installed copy of the library, as any project
// would build it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "inflate/inflater.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer FILE\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  const std::vector<std::uint8_t> input((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());

  Inflater inflater;
  std::vector<std::uint8_t> output;
  const ZipOutcome outcome = inflater.zip_try_inflate(input, 0, output);
  if (outcome.status == ZipStatus::raised) {
    std::fprintf(stderr, "error: %s\n", outcome.message.c_str());
    return 1;
  }
  if (outcome.status == ZipStatus::stopped) {
    std::fprintf(stderr, "invalid data: the decode stopped, %zu bytes kept\n", output.size());
    return 1;
  }
  switch (inflater.zip_check_trailer(output)) {
    case ZipTrailer::matches:
      std::printf("%zu bytes, checksum matches\n", output.size());
      return 0;
    case ZipTrailer::differs:
      std::fprintf(stderr, "%zu bytes, checksum differs: the data is damaged\n", output.size());
      return 1;
    default:
      std::fprintf(stderr, "%zu bytes, no checksum after the data\n", output.size());
      return 1;
  }
}
