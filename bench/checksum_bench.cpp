// checksum-bench: times zip_crc32 and zip_adler32 against libdeflate's and
// zlib's on buffers of random bytes from 64 B to 16 MiB, round-robin in one
// process, after checking that all give the same checksum. Each sample
// follows an isal_inflate call, so that the vector registers are in the
// state a program that decodes with other libraries leaves them in.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/engines.h"
#include "inflate/checksum/adler32.h"
#include "inflate/checksum/checksum_kernels.h"
#include "inflate/checksum/crc32.h"

using namespace tarrow;

namespace {

constexpr std::size_t kMinSize = 64;
constexpr std::size_t kMaxSize = std::size_t{16} << 20;
constexpr std::size_t kSizeFactor = 4;
constexpr double kBytesPerMB = 1e6;
constexpr std::size_t kDirtySize = 64 << 10;  // decoded bytes of the stream ISA-L decodes

using Clock = std::chrono::steady_clock;
using Checksum = std::function<std::uint32_t(const std::uint8_t*, std::size_t, std::uint32_t)>;

struct Contender {
  std::string name;
  Checksum checksum;
};

struct Options {
  int rounds = 11;
  double min_seconds = 0.002;  // one sample repeats the call at least this long
  std::size_t max_size = kMaxSize;
  bool kernels = false;  // also time each kernel of ours that this processor runs
  bool isal = true;      // an ISA-L decode before each sample
};

struct Table {
  const char* title;
  std::uint32_t initial;
  std::vector<Contender> contenders;  // ours, libdeflate, zlib, then our kernels
};

Table crc32_table(const Options& options) {
  Table t{"crc32",
          0,
          {{"tarrow", [](auto p, auto n, auto s) { return zip_crc32(p, n, s); }},
           {"libdeflate", [](auto p, auto n, auto s) { return libdeflate_crc32(s, p, n); }},
           {"zlib", [](auto p, auto n, auto s) {
              return static_cast<std::uint32_t>(::crc32(s, p, static_cast<uInt>(n)));
            }}}};
  if (!options.kernels) return t;
  for (const ZipChecksumKernel k : zip_crc32_kernels()) {
    t.contenders.push_back({zip_checksum_kernel_name(k),
                            [k](auto p, auto n, auto s) { return zip_crc32_with(k, p, n, s); }});
  }
  return t;
}

Table adler32_table(const Options& options) {
  Table t{"adler32",
          1,
          {{"tarrow", [](auto p, auto n, auto s) { return zip_adler32(p, n, s); }},
           {"libdeflate", [](auto p, auto n, auto s) { return libdeflate_adler32(s, p, n); }},
           {"zlib", [](auto p, auto n, auto s) {
              return static_cast<std::uint32_t>(::adler32(s, p, static_cast<uInt>(n)));
            }}}};
  if (!options.kernels) return t;
  for (const ZipChecksumKernel k : zip_adler32_kernels()) {
    t.contenders.push_back({zip_checksum_kernel_name(k),
                            [k](auto p, auto n, auto s) { return zip_adler32_with(k, p, n, s); }});
  }
  return t;
}

// A zlib stream that ISA-L decodes before every sample.
class Dirtier {
 public:
  Dirtier() {
    for (auto& e : make_engines(false)) {
      if (e->name() == "isa-l") isal_ = std::move(e);
    }
    std::mt19937 random(3);
    Bytes text(kDirtySize);
    for (auto& byte : text) byte = static_cast<std::uint8_t>('a' + random() % 8);
    uLongf size = compressBound(text.size());
    stream_.resize(size);
    if (isal_ == nullptr || compress(stream_.data(), &size, text.data(), text.size()) != Z_OK) {
      throw std::runtime_error("cannot prepare the ISA-L decode");
    }
    stream_.resize(size);
  }
  explicit Dirtier(bool enabled) : Dirtier() { enabled_ = enabled; }
  void run() {
    if (!enabled_) return;
    out_.resize(kDirtySize);
    isal_->decode(stream_, out_);
  }

 private:
  bool enabled_ = true;
  std::unique_ptr<Engine> isal_;
  Bytes stream_;
  Bytes out_;
};

// Seconds per call, after the ISA-L decode (unless --without-isal); each call continues from the
// previous checksum, so that none can be left out.
double time_calls(const Checksum& checksum, const Bytes& data, long calls, std::uint32_t& sink,
                  Dirtier& dirtier) {
  dirtier.run();
  const auto begin = Clock::now();
  for (long i = 0; i < calls; ++i) sink = checksum(data.data(), data.size(), sink);
  return std::chrono::duration<double>(Clock::now() - begin).count() / static_cast<double>(calls);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One line: each contender's median MB/s and ours over libdeflate's and over
// zlib's (medians of the per-round ratios). Returns false if the checksums
// differ.
bool measure_size(const Table& t, std::size_t size, const Options& options, Dirtier& dirtier) {
  std::mt19937 random(static_cast<std::uint32_t>(size));
  Bytes data(size);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  const std::uint32_t expected = t.contenders[0].checksum(data.data(), size, t.initial);
  for (const Contender& c : t.contenders) {
    if (c.checksum(data.data(), size, t.initial) != expected) {
      std::fprintf(stderr, "checksum-bench: %s of %zu bytes by %s differs\n", t.title, size,
                   c.name.c_str());
      return false;
    }
  }
  std::uint32_t sink = t.initial;
  long calls = 1;
  while (time_calls(t.contenders[0].checksum, data, calls, sink, dirtier) *
             static_cast<double>(calls) <
         options.min_seconds) {
    calls *= 2;
  }
  const std::size_t n = t.contenders.size();
  std::vector<std::vector<double>> rate(n);
  std::vector<double> vs_libdeflate, vs_zlib;
  for (int round = 0; round < options.rounds; ++round) {
    std::vector<double> seconds(n);
    // The order rotates so that no contender always runs first.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t c = (i + static_cast<std::size_t>(round)) % n;
      seconds[c] = time_calls(t.contenders[c].checksum, data, calls, sink, dirtier);
      rate[c].push_back(static_cast<double>(size) / seconds[c] / kBytesPerMB);
    }
    vs_libdeflate.push_back(seconds[1] / seconds[0]);
    vs_zlib.push_back(seconds[2] / seconds[0]);
  }
  std::printf("%-8s %9zu", t.title, size);
  for (std::size_t c = 0; c < n; ++c) std::printf(" %*.0f", 12, median(rate[c]));
  std::printf(" %14.3f %8.3f\n", median(vs_libdeflate), median(vs_zlib));
  return true;
}

bool measure_table(const Table& t, const Options& options, Dirtier& dirtier) {
  std::printf("%-8s %9s", "checksum", "bytes");
  for (std::size_t c = 0; c < t.contenders.size(); ++c) {
    std::printf(" %*s", 12, (t.contenders[c].name + " MB/s").c_str());
  }
  std::printf(" %14s %8s\n", "vs libdeflate", "vs zlib");
  for (std::size_t size = kMinSize; size <= options.max_size; size *= kSizeFactor) {
    if (!measure_size(t, size, options, dirtier)) return false;
  }
  return true;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--kernels") == 0) {
      options.kernels = true;
    } else if (std::strcmp(argv[i], "--without-isal") == 0) {
      options.isal = false;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && has_value) {
      options.rounds = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--min-time") == 0 && has_value) {
      options.min_seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--max-size") == 0 && has_value) {
      options.max_size = std::strtoull(argv[++i], nullptr, 10);
    } else {
      return false;
    }
  }
  return options.rounds > 0 && options.min_seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(
        stderr,
        "usage: checksum-bench [--kernels] [--without-isal] [--rounds N] [--min-time SECONDS] "
        "[--max-size BYTES]\n");
    return 2;
  }
  Dirtier dirtier(options.isal);
  const bool ok = measure_table(crc32_table(options), options, dirtier) &&
                  measure_table(adler32_table(options), options, dirtier);
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
