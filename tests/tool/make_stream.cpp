// Writes a generated zlib stream to a file, for the command-line tests that
// need streams too large to keep in the repository.
//
// Usage: make_stream KIND MIB FILE
//   KIND  text, binary, random or runs: MIB mebibytes of that kind of data;
//         mixed: 1 MiB pieces of the four kinds in turn, as in an archive
//   The decoded size is exactly MIB mebibytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/engine/sample_data.h"
#include "tests/engine/streams.h"

namespace {

using engine_test::Bytes;
using engine_test::DataKind;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr DataKind kKinds[] = {DataKind::kText, DataKind::kBinary, DataKind::kRandom,
                               DataKind::kRuns};

Bytes mixed(std::size_t mib) {
  Bytes data;
  data.reserve(mib * kMiB);
  for (std::size_t i = 0; i < mib; ++i) {
    const Bytes piece =
        engine_test::make_data(kKinds[i % 4], kMiB, static_cast<std::uint32_t>(i + 1));
    data.insert(data.end(), piece.begin(), piece.end());
  }
  return data;
}

bool make(const char* kind, std::size_t mib, Bytes& data) {
  if (std::strcmp(kind, "mixed") == 0) {
    data = mixed(mib);
    return true;
  }
  for (const DataKind k : kKinds) {
    if (engine_test::kind_name(k) == kind) {
      data = engine_test::make_data(k, mib * kMiB);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  Bytes data;
  if (argc != 4 || !make(argv[1], std::strtoul(argv[2], nullptr, 10), data)) {
    std::fputs("Usage: make_stream text|binary|random|runs|mixed MIB FILE\n", stderr);
    return 2;
  }
  const Bytes stream = engine_test::zlib_compress(data);
  std::ofstream file(argv[3], std::ios::binary);
  file.write(reinterpret_cast<const char*>(stream.data()),
             static_cast<std::streamsize>(stream.size()));
  return file ? 0 : 1;
}
