// stream-bench: the streaming decode timed, per zlib file, against the
// library's whole-buffer decode of the same file and against the streaming
// decodes of zlib (inflate) and ISA-L (isal_inflate), each fed its input in
// 64 KiB pieces and writing into one 64 KiB buffer, with the Adler-32
// checked by all four. Pin it (taskset -c N); it prints the median MB/s of
// each, the median of the per-round ratios of the streaming decode's speed
// to each other's, and their geometric means.
//
//   stream-bench [--rounds N] [--piece BYTES] FILE...
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarrow.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kDefaultPiece = std::size_t{1} << 16;
constexpr int kDefaultRounds = 9;
// A timed run repeats the decode until it has taken at least this long, so
// that the small files are timed over more than the clock's resolution.
constexpr double kMinRunSeconds = 0.02;

Bytes read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(std::string("cannot read ") + path);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// An engine decodes the whole file and returns the number of bytes decoded.
using Decode = std::function<std::size_t(const Bytes&)>;

struct Engine {
  const char* name;
  Decode decode;
};

struct Context {
  std::size_t piece = kDefaultPiece;
  tarrow_decoder* decoder = tarrow_decoder_new();
  Bytes whole_out;
  Bytes out;
  z_stream zs{};
  std::unique_ptr<inflate_state> isal = std::make_unique<inflate_state>();
};

std::size_t whole_decode(Context& c, const Bytes& in) {
  std::size_t used = 0;
  std::size_t size = 0;
  if (tarrow_decompress(c.decoder, TARROW_ZLIB, in.data(), in.size(), c.whole_out.data(),
                        c.whole_out.size(), &used, &size) != TARROW_OK) {
    throw std::runtime_error("tarrow_decompress failed");
  }
  return size;
}

std::size_t tarrow_stream(Context& c, const Bytes& in) {
  tarrow_stream_begin(c.decoder, TARROW_ZLIB);
  std::size_t pos = 0;
  std::size_t total = 0;
  for (;;) {
    const std::size_t n = std::min(c.piece, in.size() - pos);
    std::size_t used = 0;
    std::size_t got = 0;
    const tarrow_status s =
        tarrow_stream_step(c.decoder, in.data() + pos, n, &used, c.out.data(), c.out.size(), &got);
    pos += used;
    total += got;
    if (s == TARROW_OK) return total;
    if (s != TARROW_MORE || (pos == in.size() && got < c.out.size())) {
      throw std::runtime_error("tarrow_stream_step failed");
    }
  }
}

std::size_t zlib_stream(Context& c, const Bytes& in) {
  inflateReset(&c.zs);
  std::size_t pos = 0;
  for (;;) {
    if (c.zs.avail_in == 0) {
      const std::size_t n = std::min(c.piece, in.size() - pos);
      c.zs.next_in = const_cast<Bytef*>(in.data() + pos);
      c.zs.avail_in = static_cast<uInt>(n);
      pos += n;
    }
    c.zs.next_out = c.out.data();
    c.zs.avail_out = static_cast<uInt>(c.out.size());
    const int rc = inflate(&c.zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) return c.zs.total_out;
    if (rc != Z_OK) throw std::runtime_error("inflate failed");
  }
}

std::size_t isal_stream(Context& c, const Bytes& in) {
  inflate_state* s = c.isal.get();
  isal_inflate_init(s);
  s->crc_flag = ISAL_ZLIB;
  std::size_t pos = 0;
  for (;;) {
    if (s->avail_in == 0) {
      const std::size_t n = std::min(c.piece, in.size() - pos);
      s->next_in = const_cast<std::uint8_t*>(in.data() + pos);
      s->avail_in = static_cast<std::uint32_t>(n);
      pos += n;
    }
    s->next_out = c.out.data();
    s->avail_out = static_cast<std::uint32_t>(c.out.size());
    if (isal_inflate(s) != ISAL_DECOMP_OK) throw std::runtime_error("isal_inflate failed");
    if (s->block_state == ISAL_BLOCK_FINISH) return s->total_out;
    if (pos == in.size() && s->avail_in == 0 && s->avail_out > 0) {
      throw std::runtime_error("isal_inflate: truncated");
    }
  }
}

// Seconds per decode: the decode repeated for at least kMinRunSeconds.
double time_once(const Engine& e, const Bytes& in) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::size_t runs = 0;
  double seconds = 0;
  do {
    e.decode(in);
    ++runs;
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
  } while (seconds < kMinRunSeconds);
  return seconds / static_cast<double>(runs);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  Context c;
  int rounds = kDefaultRounds;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--piece" && i + 1 < argc) {
      c.piece = std::max<long>(1, std::atol(argv[++i]));
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: stream-bench [--rounds N] [--piece BYTES] FILE...\n");
    return 2;
  }
  c.out.resize(c.piece);
  inflateInit(&c.zs);
  const std::vector<Engine> engines = {
      {"tarrow stream", [&](const Bytes& in) { return tarrow_stream(c, in); }},
      {"tarrow whole", [&](const Bytes& in) { return whole_decode(c, in); }},
      {"isa-l stream", [&](const Bytes& in) { return isal_stream(c, in); }},
      {"zlib stream", [&](const Bytes& in) { return zlib_stream(c, in); }},
  };
  const std::size_t n = engines.size();
  std::printf("%-16s %9s", "file", "MB");
  for (const Engine& e : engines) std::printf(" %15s", (std::string(e.name) + " MB/s").c_str());
  for (std::size_t k = 1; k < n; ++k)
    std::printf(" %17s", (std::string("vs ") + engines[k].name).c_str());
  std::printf("\n");
  std::vector<std::vector<double>> logs(2 * n);
  int status = 0;
  for (const std::string& path : files) {
    try {
      const Bytes in = read_file(path.c_str());
      c.whole_out.assign(std::size_t{1} << 20, 0);
      // The whole-buffer decode's room: the decoded size, found by streaming.
      const std::size_t size = tarrow_stream(c, in);
      c.whole_out.assign(size + 1, 0);
      for (const Engine& e : engines) {
        if (e.decode(in) != size) throw std::runtime_error(std::string(e.name) + ": wrong size");
      }
      std::vector<std::vector<double>> t(n);
      std::vector<std::vector<double>> ratio(n);
      for (int r = 0; r < rounds; ++r) {
        std::vector<double> round(n);
        // The order rotates each round, so that no engine always follows another.
        for (std::size_t k = 0; k < n; ++k) {
          const std::size_t e = (k + static_cast<std::size_t>(r)) % n;
          round[e] = time_once(engines[e], in);
        }
        for (std::size_t e = 0; e < n; ++e) {
          t[e].push_back(round[e]);
          ratio[e].push_back(round[e] / round[0]);
        }
      }
      const double mb = static_cast<double>(size) / 1e6;
      std::printf("%-16s %9.3f", base_name(path).c_str(), mb);
      for (std::size_t e = 0; e < n; ++e) {
        const double speed = mb / median(t[e]);
        logs[e].push_back(std::log(speed));
        std::printf(" %15.1f", speed);
      }
      for (std::size_t e = 1; e < n; ++e) {
        const double r = median(ratio[e]);
        logs[n + e].push_back(std::log(r));
        std::printf(" %17.3f", r);
      }
      std::printf("\n");
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "stream-bench: %s: %s\n", path.c_str(), ex.what());
      status = 1;
    }
  }
  if (!logs[0].empty()) {
    std::printf("%-16s %9s", "geomean", "");
    for (std::size_t e = 0; e < 2 * n; ++e) {
      if (e == n) continue;
      double sum = 0;
      for (const double v : logs[e]) sum += v;
      std::printf(e < n ? " %15.1f" : " %17.3f",
                  std::exp(sum / static_cast<double>(logs[e].size())));
    }
    std::printf("\n");
  }
  std::printf(
      "\nMB = 10^6 bytes decoded. MB/s: median over rounds. vs X: the streaming decode's\n"
      "speed over X's, median of the per-round ratios (above 1: streaming is faster).\n"
      "Input in pieces of %zu bytes, output into a buffer of %zu bytes.\n",
      c.piece, c.piece);
  inflateEnd(&c.zs);
  tarrow_decoder_free(c.decoder);
  return status;
}
