// adler32-bench: times the engine's adler32 against zlib's on buffers of
// random bytes of a few sizes, round-robin in one process, after checking
// that both give the same checksum.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "inflate/adler32.h"

using namespace tarrow;

namespace {

constexpr std::size_t kSizes[] = {std::size_t{1} << 12, std::size_t{1} << 16, std::size_t{1} << 20,
                                  std::size_t{1} << 24};
constexpr int kRounds = 15;
constexpr double kMinSampleSeconds = 0.005;  // one sample repeats the call this long
constexpr double kBytesPerGB = 1e9;

using Clock = std::chrono::steady_clock;

std::uint32_t ours(const std::vector<std::uint8_t>& data, std::uint32_t start) {
  return zip_adler32(data.data(), data.size(), start);
}
std::uint32_t zlibs(const std::vector<std::uint8_t>& data, std::uint32_t start) {
  return static_cast<std::uint32_t>(::adler32(start, data.data(), static_cast<uInt>(data.size())));
}
using Checksum = std::uint32_t (*)(const std::vector<std::uint8_t>&, std::uint32_t);

// Seconds per call; each call continues from the previous checksum, so no
// call can be left out.
double time_calls(Checksum checksum, const std::vector<std::uint8_t>& data, int calls,
                  std::uint32_t& sink) {
  const auto begin = Clock::now();
  for (int i = 0; i < calls; ++i) sink = checksum(data, sink);
  return std::chrono::duration<double>(Clock::now() - begin).count() / calls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::printf("%10s  %12s  %12s  %10s\n", "bytes", "ours GB/s", "zlib GB/s", "ours/zlib");
  for (const std::size_t size : kSizes) {
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    if (ours(data, 1) != zlibs(data, 1)) {
      std::fprintf(stderr, "adler32-bench: the checksums of %zu bytes differ\n", size);
      return EXIT_FAILURE;
    }

    std::uint32_t sink = 1;
    int calls = 1;
    while (time_calls(zlibs, data, calls, sink) * calls < kMinSampleSeconds) calls *= 2;
    std::vector<double> ours_rate, zlib_rate, ratio;
    for (int round = 0; round < kRounds; ++round) {
      // The order alternates so that neither always runs on a warmed cache.
      const bool ours_first = round % 2 == 0;
      double t_ours = 0;
      double t_zlib = 0;
      if (ours_first) t_ours = time_calls(ours, data, calls, sink);
      t_zlib = time_calls(zlibs, data, calls, sink);
      if (!ours_first) t_ours = time_calls(ours, data, calls, sink);
      ours_rate.push_back(static_cast<double>(size) / t_ours / kBytesPerGB);
      zlib_rate.push_back(static_cast<double>(size) / t_zlib / kBytesPerGB);
      ratio.push_back(t_zlib / t_ours);
    }
    std::printf("%10zu  %12.2f  %12.2f  %10.2f\n", size, median(ours_rate), median(zlib_rate),
                median(ratio));
  }
  return EXIT_SUCCESS;
}
