// inflate-bench: decodes each zlib file named on the command line with the
// Inflater, zlib, libdeflate and ISA-L (and libdeflate without the checksum),
// checks that all agree, then times them round-robin and reports their speeds
// and the Inflater's ratio to each; its chart and the README's table can be
// rewritten from the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "bench/engines.h"
#include "bench/measure.h"
#include "bench/readme.h"
#include "bench/report.h"
#include "inflate/fast/fast_decoder.h"

using namespace tarrow;

namespace {

// Also returned when the chart cannot be written, even if every file was measured.
constexpr int kExitFailedFile = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: inflate-bench [--wide | --csv] [--library] [--svg FILE [--readme FILE]]\n"
    "                     [--min-time SECONDS] [--rounds N] [--loop generic|bmi2|auto] FILE...\n"
    "  Decodes each zlib FILE with the Inflater, zlib, libdeflate and ISA-L, and with\n"
    "  libdeflate on the DEFLATE data alone (libdeflate-raw: no Adler-32 check, like\n"
    "  the Inflater), the Inflater followed by its trailer check, and a memcpy of\n"
    "  the decoded bytes (the ceiling), checks that the outputs are identical and\n"
    "  times them round-robin, each engine until its own minimums hold.\n"
    "  --library           also time the library's C interface (tarrow: zlib checked;\n"
    "                      tarrow-gzip: the same data as gzip, beside libdeflate-gzip;\n"
    "                      tarrow-raw: the DEFLATE data alone) and print a table of\n"
    "                      checked zlib over libdeflate, checked gzip over\n"
    "                      libdeflate-gzip, raw over the Inflater\n"
    "  --wide              the table with every engine's MB/s and every ratio (also\n"
    "                      Inflater + check and memcpy); by default it has the\n"
    "                      Inflater's MB/s and its ratios to the peers\n"
    "  --csv               machine-readable output on stdout, every column\n"
    "  --svg FILE          also write a chart of the Inflater's speed ratios to the peers\n"
    "  --readme FILE       and rewrite the lines between <!-- bench-table --> and\n"
    "                      <!-- /bench-table --> in the Markdown FILE with this run's\n"
    "                      table, a link to the chart and the command (only when every\n"
    "                      file was measured)\n"
    "  --min-time SECONDS  least timed seconds per engine and file (default 0.3)\n"
    "  --rounds N          least rounds per engine and file (default 5)\n"
    "  --loop NAME         the Inflater's fast loop: generic (any x86-64), bmi2, or\n"
    "                      auto (default: bmi2 where the processor has it)\n"
    "  Pin to one CPU with taskset, e.g. taskset -c 2 inflate-bench FILE...\n"
    "  Exit status: 0 all files measured, 1 a file failed, 2 bad usage.\n";

struct Options {
  Format format = Format::kTable;
  bool library = false;
  ZipFastLoop loop = ZipFastLoop::kAuto;
  std::string svg;
  std::string readme;
  Budget budget;
  std::vector<std::string> files;
};

// Names are matched exactly; an unknown one gives nothing, which parse_options turns into a usage
// error.
std::optional<ZipFastLoop> parse_loop(const std::string& name) {
  if (name == "auto") return ZipFastLoop::kAuto;
  if (name == "generic") return ZipFastLoop::kGeneric;
  if (name == "bmi2") return ZipFastLoop::kBmi2;
  return std::nullopt;
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    char* end = nullptr;
    if (arg == "--csv") {
      options.format = Format::kCsv;
    } else if (arg == "--wide") {
      options.format = Format::kWide;
    } else if (arg == "--library") {
      options.library = true;
    } else if (arg == "--svg" && has_value) {
      options.svg = argv[++i];
    } else if (arg == "--readme" && has_value) {
      options.readme = argv[++i];
    } else if (arg == "--min-time" && has_value) {
      options.budget.min_seconds = std::strtod(argv[++i], &end);
      if (*end != '\0' || !(options.budget.min_seconds >= 0)) return std::nullopt;
    } else if (arg == "--rounds" && has_value) {
      const long rounds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || rounds < 1 || rounds > 1'000'000) return std::nullopt;
      options.budget.min_rounds = static_cast<int>(rounds);
    } else if (arg == "--loop" && has_value) {
      const std::optional<ZipFastLoop> loop = parse_loop(argv[++i]);
      if (!loop) return std::nullopt;
      options.loop = *loop;
    } else if (arg.starts_with("-")) {
      return std::nullopt;
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.files.empty() || (!options.readme.empty() && options.svg.empty())) {
    return std::nullopt;
  }
  return options;
}

// Returns the whole file as bytes. The messages leave out the path because measure_file puts it in
// front.
Bytes read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open it");
  // The extra parentheses around the first argument are needed: without them this line would
  // declare a function.
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw std::runtime_error("cannot read it");
  return bytes;
}

// Decodes input once with every engine into outputs (the warm-up) and checks
// each result against the reference. Returns false after reporting the first
// engine that fails or differs.
bool decode_and_compare(const std::string& path,
                        const std::vector<std::unique_ptr<Engine>>& engines, const Bytes& input,
                        const Bytes& reference, std::vector<Bytes>& outputs) {
  // Each engine has its own vector in outputs, at the same index, which is later reused for its
  // timing.
  for (std::size_t i = 0; i < engines.size(); ++i) {
    const std::string who = path + ": " + engines[i]->name();
    try {
      engines[i]->decode(input, outputs[i]);
    } catch (const std::exception& error) {
      std::cerr << "inflate-bench: " << who << " failed: " << error.what() << '\n';
      return false;
    }
    // This compares sizes as well as bytes, so an engine that stops early with a correct beginning
    // is still caught.
    if (outputs[i] != reference) {
      // With both ends given, the search stops at the shorter of the two. If 90 decoded bytes
      // equal the first 90 of 100 expected ones, the first difference is reported at byte 90.
      const auto diff =
          std::mismatch(outputs[i].begin(), outputs[i].end(), reference.begin(), reference.end());
      std::cerr << "inflate-bench: " << who
                << " output differs from zlib's reference: " << outputs[i].size()
                << " bytes decoded, " << reference.size() << " expected, first difference at byte "
                << (diff.first - outputs[i].begin()) << '\n';
      return false;
    }
  }
  return true;
}

// Measures one file; nothing when it cannot be read, decoded or checked.
std::optional<Result> measure_file(const std::string& path,
                                   const std::vector<std::unique_ptr<Engine>>& engines,
                                   const Budget& budget) {
  // An exception from reading, from the reference decode or from the timing ends this file only:
  // it is reported here and main goes on with the next one.
  try {
    const Bytes input = read_file(path);
    const Bytes reference = reference_decode(input);
    // Engine::decode takes the vector's size on entry as the room it may fill, so each output
    // starts at exactly the decoded size, known from the reference.
    std::vector<Bytes> outputs(engines.size(), Bytes(reference.size()));
    if (!decode_and_compare(path, engines, input, reference, outputs)) return std::nullopt;
    // Timing starts only after every engine has decoded the input correctly once, so the output
    // buffers have already been written to and first-call work is done.
    return summarize(path, reference.size(), time_round_robin(engines, input, outputs, budget));
  } catch (const std::exception& error) {
    std::cerr << "inflate-bench: " << path << ": " << error.what() << '\n';
    return std::nullopt;
  }
}

// The chart of the Inflater's ratios to the peers alone: each result's
// ratios cut down to theirs.
void write_chart(const std::string& path, const std::vector<std::string>& names,
                 const std::vector<bool>& peers, const std::vector<Result>& results,
                 const Result& mean) {
  // ratios has no entry for engine 0, so engine i's ratio is at i - 1, while peers and names are
  // indexed by i itself. The copy keeps the result's other fields.
  const auto peer_ratios = [&](const Result& r) {
    Result kept = r;
    kept.ratios.clear();
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (peers[i]) kept.ratios.push_back(r.ratios[i - 1]);
    }
    return kept;
  };
  std::vector<std::string> series;
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (peers[i]) series.push_back(names[i]);
  }
  std::vector<Result> rows;
  for (const Result& r : results) rows.push_back(peer_ratios(r));
  write_svg(path, ChartText{}, series, rows, peer_ratios(mean));
}

// The C interface's rows against their yardsticks: checked zlib against
// libdeflate's zlib decode, checked gzip against libdeflate's gzip decode,
// raw DEFLATE against the Inflater. Each ratio comes from the Inflater's
// median ratios to both engines (a / b = (I / b) / (I / a)).
void print_library_table(const std::vector<std::string>& names, const std::vector<Result>& results,
                         const Result& mean) {
  // Finds an engine's position by its exact name. A missing name gives names.size(), which the
  // check below treats as absent; position 0 stands for the Inflater.
  const auto index = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  struct Pair {
    std::size_t ours;
    std::size_t yardstick;  // names.size(): the Inflater
  };
  // The order here fixes the columns, so it must match the headings printed below.
  const Pair pairs[] = {{index("tarrow"), index("libdeflate")},
                        {index("tarrow-gzip"), index("libdeflate-gzip")},
                        {index("tarrow-raw"), 0}};
  // If one of the engines is missing, nothing is printed, not even the headings; this also keeps
  // the indexing below in range.
  for (const Pair& p : pairs) {
    if (p.ours >= names.size() || p.yardstick >= names.size()) return;
  }
  // ratio of the Inflater to engine k; 1 for the Inflater itself.
  const auto over = [](const Result& r, std::size_t k) { return k == 0 ? 1.0 : r.ratios[k - 1]; };
  std::printf("\n%-16s %12s %10s %16s %10s %15s %10s\n", "library", "tarrow MB/s", "vs ldeflate",
              "tarrow-gzip MB/s", "vs ld-gzip", "tarrow-raw MB/s", "vs Infl.");
  // Prints one row, with a speed and a ratio for each pair. If the Inflater's ratio is 1.25 to
  // tarrow and 1.0 to libdeflate, tarrow over libdeflate is 1.0 / 1.25 = 0.8. For the raw pair the
  // dividend is 1, so the result is the inverse of the Inflater's ratio to tarrow-raw.
  const auto line = [&](const Result& r, const std::string& name) {
    std::printf("%-16s", name.c_str());
    for (const Pair& p : pairs) {
      // The star takes the speed's column width from the arguments: 12, 16 or 15, as in the
      // headings.
      std::printf(" %*.1f %10.3f",
                  p.ours == pairs[0].ours   ? 12
                  : p.ours == pairs[1].ours ? 16
                                            : 15,
                  r.mb_per_s[p.ours], over(r, p.yardstick) / over(r, p.ours));
    }
    std::printf("\n");
  };
  for (const Result& r : results) line(r, display_name(r.name));
  // The mean goes through the same code as a file's row, so it too needs a speed and a ratio for
  // every engine used here.
  line(mean, "geomean");
}

// The README's section from the run's default table, whatever the format on
// standard output.
void write_readme(const Options& options, int argc, char** argv, const std::vector<Result>& results,
                  const std::string& table, double seconds) {
  ReadmeRun run;
  run.argv.assign(argv, argv + argc);
  run.files = options.files;
  for (const Result& r : results) run.decoded_mb += static_cast<double>(r.decoded_bytes) / 1e6;
  run.seconds = seconds;
  run.loop = zip_fast_loop() == ZipFastLoop::kBmi2 ? "BMI2" : "generic";
  run.table = table;
  run.chart = options.svg;
  write_readme_section(options.readme, run);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (!zip_select_fast_loop(options->loop)) {
    std::cerr << "inflate-bench: this build or processor has no BMI2 loop\n";
    return kExitUsage;
  }

  const auto engines = make_engines(options->library);
  std::vector<std::string> names;
  std::vector<bool> peers;
  for (const auto& engine : engines) {
    names.push_back(engine->name());
    peers.push_back(engine->peer());
  }
  std::size_t name_width = 0;
  for (const auto& file : options->files) {
    name_width = std::max(name_width, display_name(file).size());
  }

  Report report(std::cout, options->format, names, peers, name_width);
  std::ostringstream table;
  Report readme_table(table, Format::kTable, names, peers, name_width);
  report.header();
  readme_table.header();
  std::vector<Result> results;
  std::vector<std::string> failed_files;
  for (const auto& file : options->files) {
    if (auto result = measure_file(file, engines, options->budget)) {
      report.row(*result);
      readme_table.row(*result);
      results.push_back(std::move(*result));
    } else {
      failed_files.push_back(file);
    }
  }

  if (!results.empty()) {
    const Result mean = geometric_mean(results);
    report.summary(mean, failed_files);
    report.notes();
    readme_table.summary(mean, failed_files);
    if (options->library) {
      std::cout.flush();
      print_library_table(names, results, mean);
      std::fflush(stdout);
    }
    try {
      if (!options->svg.empty()) write_chart(options->svg, names, peers, results, mean);
      if (!options->readme.empty() && failed_files.empty()) {
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        write_readme(*options, argc, argv, results, table.str(), seconds.count());
      }
    } catch (const std::exception& error) {
      std::cerr << "inflate-bench: " << error.what() << '\n';
      return kExitFailedFile;
    }
  }
  if (!failed_files.empty()) {
    std::cerr << "inflate-bench: " << failed_files.size() << " of " << options->files.size()
              << " files failed" << (options->readme.empty() ? "" : "; the README is unchanged")
              << '\n';
    return kExitFailedFile;
  }
  return 0;
}
