// The README section's text: the run's circumstances read from the system
// (date, processor, CPU affinity, load), the command collapsed back to a
// glob where the files are a whole folder's, and the marked block replaced.
#include "bench/readme.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#ifdef __linux__
#include <sched.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kBegin = "<!-- bench-table -->";
constexpr const char* kEnd = "<!-- /bench-table -->";

#if defined(__clang__)
constexpr const char* kCompiler = "Clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* kCompiler = "GCC " __VERSION__;
#else
constexpr const char* kCompiler = "an unknown compiler";
#endif

#ifndef TARROW_BENCH_CONFIG
#define TARROW_BENCH_CONFIG "unknown"
#endif

std::string trim(std::string text) {
  const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), space));
  text.erase(std::find_if_not(text.rbegin(), text.rend(), space).base(), text.end());
  return text;
}

std::string today_utc() {
  const std::time_t now = std::time(nullptr);
  std::ostringstream text;
  text << std::put_time(std::gmtime(&now), "%Y-%m-%d");
  return text.str();
}

// "AMD EPYC (family 26, model 2)" from the first processor's entry.
std::string processor() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, name, family, model;
  while (std::getline(cpuinfo, line) && !line.empty()) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = trim(line.substr(0, colon));
    const std::string value = trim(line.substr(colon + 1));
    if (key == "model name") name = value;
    if (key == "cpu family") family = value;
    if (key == "model") model = value;
  }
  if (name.empty()) return "an unknown processor";
  if (family.empty() || model.empty()) return name;
  return name + " (family " + family + ", model " + model + ")";
}

// The CPU the run was pinned to, or -1 when it may run on several.
int pinned_cpu() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
#endif
  return -1;
}

std::string load_average() {
  std::ifstream loadavg("/proc/loadavg");
  std::string one_minute;
  loadavg >> one_minute;
  return one_minute;
}

// The file arguments as a user would type them: DIR/*.EXT when they are
// every such file of one folder, else each path.
std::string file_arguments(const std::vector<std::string>& files) {
  const fs::path dir = fs::path(files.front()).parent_path();
  const std::string ext = fs::path(files.front()).extension().string();
  std::vector<std::string> given, present;
  for (const auto& f : files) given.push_back(fs::path(f).filename().string());
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir.empty() ? "." : dir, error)) {
    if (entry.path().extension() == ext) present.push_back(entry.path().filename().string());
  }
  std::sort(given.begin(), given.end());
  std::sort(present.begin(), present.end());
  const bool same_folder = std::all_of(files.begin(), files.end(), [&](const std::string& f) {
    return fs::path(f).parent_path() == dir;
  });
  if (!ext.empty() && same_folder && !error && given == present) {
    return (dir / ("*" + ext)).string();
  }
  std::string joined;
  for (const auto& f : files) joined += (joined.empty() ? "" : " ") + f;
  return joined;
}

std::string command(const ReadmeRun& run, int cpu) {
  std::string text = cpu >= 0 ? "taskset -c " + std::to_string(cpu) + " " : "";
  for (const auto& arg : run.argv) {
    if (std::find(run.files.begin(), run.files.end(), arg) == run.files.end()) text += arg + " ";
  }
  return text + file_arguments(run.files);
}

// Breaks text into lines of at most width columns at its spaces.
std::string wrap(const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}

std::string section(const ReadmeRun& run, const std::string& readme_path) {
  constexpr std::size_t kTextWidth = 76;
  const int cpu = pinned_cpu();
  const std::string where =
      cpu >= 0 ? "pinned to CPU " + std::to_string(cpu) : "on any CPU (not pinned)";
  const fs::path readme_dir = fs::path(readme_path).parent_path();
  const fs::path chart =
      fs::path(run.chart).lexically_proximate(readme_dir.empty() ? "." : readme_dir);
  std::ostringstream about;
  about << std::fixed << std::setprecision(1)
        << "`inflate-bench` times the `Inflater` as `tarrow` calls it against zlib, libdeflate "
           "(`libdeflate-raw`: without the Adler-32 check, decoding alone) and ISA-L in one "
           "process, on identical bytes. One run of "
        << today_utc() << ": " << run.files.size()
        << (run.files.size() == 1 ? " file, " : " files, ") << run.decoded_mb << " MB in "
        << std::setprecision(0) << run.seconds << " s; " << kCompiler << ' ' << TARROW_BENCH_CONFIG
        << ", " << run.loop << " loop; " << processor() << ", " << where << ", load average "
        << load_average()
        << ". MB = 10^6 decoded bytes; MB/s and \"vs X\" (the `Inflater`'s speed over X's; "
           "above 1: faster) are medians over rounds. Table and chart made by";
  std::ostringstream text;
  text << wrap(about.str(), kTextWidth) << "\n    " << command(run, cpu) << "\n\n```\n"
       << run.table << "```\n\n"
       << "![The Inflater's speed relative to each peer, per file](" << chart.generic_string()
       << ")\n";
  return text.str();
}

}  // namespace

void write_readme_section(const std::string& path, const ReadmeRun& run) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string before, after, line;
  int state = 0;  // 0 before the section, 1 inside it, 2 after it
  while (std::getline(in, line)) {
    if (state == 0) before += line + "\n";
    if (state == 2) after += line + "\n";
    if (state == 0 && line == kBegin) state = 1;
    if (state == 1 && line == kEnd) {
      after += line + "\n";
      state = 2;
    }
  }
  if (state != 2) {
    throw std::runtime_error(path + " has no lines " + kBegin + " and " + kEnd);
  }
  const std::string text = before + section(run, path) + after;
  const std::string temporary = path + ".new";
  std::ofstream out(temporary);
  if (!(out << text) || !out.flush()) throw std::runtime_error("cannot write " + temporary);
  out.close();
  fs::rename(temporary, path);
}
