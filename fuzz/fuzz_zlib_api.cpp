// fuzz-zlib-api: arbitrary bytes as a script of zlib inflate calls (the first
// eight bytes choose the format, window, input and output pieces, flush modes
// and extra calls; the rest is the stream, see script_from_bytes), run on
// Debian's zlib and on libtarrow-zlib. Any difference in a return value, a
// z_stream field or an output byte is printed and traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tests/zlib/harness.h"
#include "tests/zlib/scripts.h"

namespace {
constexpr std::size_t kMaxInput = 8192;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return -1;
  const zlib_test::Script script = zlib_test::script_from_bytes(data, size);
  const auto difference =
      zlib_test::compare_on(zlib_test::reference_api(), zlib_test::candidate_api(), script);
  if (difference) {
    std::fprintf(stderr, "fuzz-zlib-api: %s\n", difference->report.c_str());
    __builtin_trap();
  }
  return 0;
}
