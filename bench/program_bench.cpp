// program-bench: measures the tarrow program the way its users meet it. For
// each zlib file it times the in-process decode (a fresh Inflater, a reused
// output vector: the decoder alone), the program's own timed region (a fresh
// Inflater and a fresh output vector prepared as tarrow prepares it), and then
// runs tarrow and a plain zlib harness as whole processes, alternately, for
// their wall time, peak memory and printed Time.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "bench/process_run.h"
#include "bench/report.h"
#include "inflate/engine/inflater.h"
#include "tool/storage.h"

using namespace tarrow;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kBytesPerMB = 1e6;
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
// The peak-memory allowance the ratios are read against: 1.1 times input
// plus output, plus 8 MiB for the program itself.
constexpr double kRssFactor = 1.1;
constexpr double kRssAllowanceMiB = 8;
// Files with less output than this have decodes too short for the ratio of
// two times to mean much; the second summary line leaves them out.
constexpr std::size_t kLargeOutput = 1'000'000;

constexpr const char* kUsage =
    "usage: program-bench --tarrow PATH --harness PATH [--runs N] [--svg FILE] FILE...\n"
    "  For each zlib FILE: the in-process decode, tarrow's timed region on the\n"
    "  program's own path, and tarrow and the zlib harness run as whole processes\n"
    "  N times each (default 7), alternately. Pin it to one CPU with taskset.\n";

struct Options {
  std::string tarrow;
  std::string harness;
  int runs = 7;
  std::string svg;
  std::vector<std::string> files;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--tarrow" && has_value) {
      options.tarrow = argv[++i];
    } else if (arg == "--harness" && has_value) {
      options.harness = argv[++i];
    } else if (arg == "--svg" && has_value) {
      options.svg = argv[++i];
    } else if (arg == "--runs" && has_value) {
      char* end = nullptr;
      const long runs = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || runs < 1 || runs > 1000) return std::nullopt;
      options.runs = static_cast<int>(runs);
    } else if (arg.starts_with("-")) {
      return std::nullopt;
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.tarrow.empty() || options.harness.empty() || options.files.empty()) {
    return std::nullopt;
  }
  return options;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open it");
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double elapsed_ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The number after `label` on a line of a program's output.
double field(const std::string& output, const std::string& label) {
  const std::size_t at = output.find(label);
  if (at == std::string::npos) throw std::runtime_error("no '" + label + "' line in its output");
  return std::strtod(output.c_str() + at + label.size(), nullptr);
}

struct Figures {
  std::string name;
  double in_mb = 0, out_mb = 0;
  double decode_ms = 0;   // in-process, reused output vector
  double region_ms = 0;   // in-process, the program's own path
  double printed_ms = 0;  // tarrow's Time line
  double wall_ms = 0, harness_wall_ms = 0, wall_ratio = 0;
  double harness_over_wall = 0;  // the chart's way round: above 1, tarrow is faster
  double rss_mib = 0, rss_bound_mib = 0, harness_rss_mib = 0;
  double region_ratio = 0;
  double rss_ratio() const { return rss_mib * kBytesPerMiB / ((in_mb + out_mb) * kBytesPerMB); }
  double rss_of_bound() const { return rss_mib / rss_bound_mib; }
};

// The decoder alone, as inflate-bench times it: a fresh Inflater, the output
// vector warm from the previous decode.
double time_decode(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& reused) {
  Inflater inflater;
  const auto start = Clock::now();
  inflater.zip_inflate(input, 0, reused);
  return elapsed_ms(start);
}

// What tarrow's timer covers, at full resolution: a fresh Inflater and a
// fresh output vector, prepared as the program prepares it before its timer
// starts.
double time_region(const std::vector<std::uint8_t>& input, std::size_t expected) {
  Inflater inflater;
  std::vector<std::uint8_t> output;
  prepare_output(output, input);
  const auto start = Clock::now();
  inflater.zip_inflate(input, 0, output);
  const double ms = elapsed_ms(start);
  if (output.size() != expected) throw std::runtime_error("the program's path decodes otherwise");
  return ms;
}

// The two in turn; their ratio is the median of the ratios of each pair.
void time_in_process(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& reused,
                     int runs, Figures& f) {
  std::vector<double> decode, region, ratio;
  for (int i = 0; i < runs; ++i) {
    decode.push_back(time_decode(input, reused));
    region.push_back(time_region(input, reused.size()));
    ratio.push_back(region.back() / decode.back());
  }
  f.decode_ms = median(decode);
  f.region_ms = median(region);
  f.region_ratio = median(ratio);
}

// The decoded size a program printed; it must have decoded without an error.
double decoded_size(const ProcessRun& run, const std::string& who) {
  if (run.exit_code != 0 || run.output.find("ERROR") != std::string::npos) {
    throw std::runtime_error(who + " did not decode it (exit " + std::to_string(run.exit_code) +
                             ")");
  }
  return field(run.output, "Inflated size:");
}

// The two programs in turn, tarrow first; the wall ratio is the median of the
// ratios of each pair, which holds while the machine's speed drifts. Returns
// the decoded size both printed.
//
// Each program's peak memory comes from a forked run (the first of tarrow's
// is also the warm-up), whose figure from wait4 is at least this process's
// resident memory when it forked, so these runs come before this process
// holds the file's data; the timed runs are spawned.
std::size_t time_processes(const Options& options, const std::string& path, Figures& f) {
  std::vector<double> printed, wall, harness_wall, ratio, inverse;
  const ProcessRun first = run_process({options.tarrow, path}, Start::kFork);
  const ProcessRun harness_first = run_process({options.harness, path}, Start::kFork);
  const double size = decoded_size(first, "tarrow");
  if (decoded_size(harness_first, "the zlib harness") != size) {
    throw std::runtime_error("the decoded sizes differ");
  }
  for (int i = 0; i < options.runs; ++i) {
    const ProcessRun a = run_process({options.tarrow, path});
    const ProcessRun b = run_process({options.harness, path});
    if (decoded_size(a, "tarrow") != size || decoded_size(b, "the zlib harness") != size) {
      throw std::runtime_error("the decoded sizes differ");
    }
    printed.push_back(field(a.output, "Time:"));
    wall.push_back(a.wall_ms);
    harness_wall.push_back(b.wall_ms);
    ratio.push_back(a.wall_ms / b.wall_ms);
    inverse.push_back(b.wall_ms / a.wall_ms);
  }
  f.printed_ms = median(printed);
  f.wall_ms = median(wall);
  f.harness_wall_ms = median(harness_wall);
  f.wall_ratio = median(ratio);
  f.harness_over_wall = median(inverse);
  f.rss_mib = first.peak_rss_mib;
  f.harness_rss_mib = harness_first.peak_rss_mib;
  return static_cast<std::size_t>(size);
}

Figures measure(const Options& options, const std::string& path) {
  Figures f;
  f.name = display_name(path);
  malloc_trim(0);  // what earlier files left on the heap
  const std::size_t expected = time_processes(options, path, f);

  const std::vector<std::uint8_t> input = read_file(path);
  std::vector<std::uint8_t> reused;
  {
    Inflater inflater;
    inflater.zip_inflate(input, 0, reused);  // also the warm-up
  }
  if (reused.size() != expected) throw std::runtime_error("tarrow printed another size");
  f.in_mb = static_cast<double>(input.size()) / kBytesPerMB;
  f.out_mb = static_cast<double>(reused.size()) / kBytesPerMB;
  f.rss_bound_mib =
      kRssFactor * (f.in_mb + f.out_mb) * kBytesPerMB / kBytesPerMiB + kRssAllowanceMiB;
  time_in_process(input, reused, options.runs, f);
  return f;
}

void print_header() {
  std::printf("%-16s %9s %9s %9s %9s %7s %8s %9s %9s %6s %8s %8s %6s\n", "file", "in MB", "out MB",
              "decode", "region", "reg/dec", "Time", "wall", "zlib wall", "w/zlib", "RSS MiB",
              "bound", "RSS/io");
}

void print_row(const Figures& f) {
  std::printf("%-16s %9.3f %9.3f %9.3f %9.3f %7.3f %8.0f %9.2f %9.2f %6.3f %8.1f %8.1f %6.3f\n",
              f.name.c_str(), f.in_mb, f.out_mb, f.decode_ms, f.region_ms, f.region_ratio,
              f.printed_ms, f.wall_ms, f.harness_wall_ms, f.wall_ratio, f.rss_mib, f.rss_bound_mib,
              f.rss_ratio());
}

double geomean(const std::vector<double>& values) {
  double log_sum = 0;
  for (const double v : values) log_sum += std::log(v);
  return std::exp(log_sum / static_cast<double>(values.size()));
}

// The ratios' geometric means over the given files, as chart and table rows:
// region over decode, peak RSS over its bound (the chart's: over input plus
// output, a short file's would dwarf the rest), wall over the zlib harness,
// and peak RSS over input plus output.
Result summary(const std::string& name, const std::vector<Figures>& files) {
  std::vector<double> region, of_bound, wall, rss;
  for (const Figures& f : files) {
    region.push_back(f.region_ratio);
    of_bound.push_back(f.rss_of_bound());
    wall.push_back(f.wall_ratio);
    rss.push_back(f.rss_ratio());
  }
  Result r;
  r.name = name;
  r.ratios = {geomean(region), geomean(of_bound), geomean(wall), geomean(rss)};
  return r;
}

void print_summary(const Result& r) {
  std::printf("%-16s %9s %9s %9s %9s %7.3f %8s %9s %9s %6.3f %8s %8s %6.3f\n", r.name.c_str(), "",
              "", "", "", r.ratios[0], "", "", "", r.ratios[2], "", "", r.ratios[3]);
}

// The chart has one yardstick, the zlib harness: each file's speed ratio to
// it (the harness's wall time over tarrow's, so that above 1 tarrow is faster
// as in inflate-bench's chart), and their geometric mean.
void write_chart(const std::string& path, const std::vector<Figures>& files) {
  const auto wall_row = [](const std::string& name, double ratio) {
    Result r;
    r.name = name;
    r.ratios = {ratio};
    return r;
  };
  std::vector<Result> rows;
  std::vector<double> ratios;
  for (const Figures& f : files) {
    rows.push_back(wall_row(f.name, f.harness_over_wall));
    ratios.push_back(f.harness_over_wall);
  }
  const ChartText text{"tarrow as a whole process, speed relative to the zlib harness",
                       "zlib-harness wall time / tarrow wall time", "above 1: tarrow is faster",
                       ""};
  write_svg(path, text, {"zlib harness wall / tarrow wall, median of pairwise ratios"}, rows,
            wall_row("geomean", geomean(ratios)));
}

void print_notes() {
  std::puts(
      "\nMB = 10^6 bytes. decode: the Inflater alone, a fresh Inflater and a reused output\n"
      "vector (ms, median). region: what tarrow's timer covers, on its own path (ms,\n"
      "median). reg/dec: median of the ratios of the two, timed in turn. Time: tarrow's printed "
      "Time (median). wall:\n"
      "tarrow and the zlib harness as whole processes (ms, median); w/zlib: median of\n"
      "the pairwise ratios. RSS MiB: tarrow's peak resident memory (a forked run); bound:\n"
      "1.1 x (in + out) + 8 MiB; RSS/io: peak over in + out.");
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  print_header();
  std::vector<Figures> all, large;
  std::vector<std::string> failed;
  for (const std::string& path : options->files) {
    try {
      const Figures f = measure(*options, path);
      print_row(f);
      std::fflush(stdout);
      all.push_back(f);
      if (f.out_mb * kBytesPerMB >= kLargeOutput) large.push_back(f);
    } catch (const std::exception& error) {
      std::cerr << "program-bench: " << path << ": " << error.what() << '\n';
      failed.push_back(display_name(path));
    }
  }
  if (!all.empty()) {
    print_summary(summary("geomean", all));
    if (!large.empty() && large.size() != all.size()) {
      print_summary(summary("geomean >=1MB", large));
    }
  }
  if (!failed.empty()) {
    std::printf("(left out, since they failed:");
    for (const std::string& name : failed) std::printf(" %s", name.c_str());
    std::puts(")");
  }
  print_notes();
  if (!options->svg.empty() && !all.empty()) write_chart(options->svg, all);
  return failed.empty() ? 0 : 1;
}
