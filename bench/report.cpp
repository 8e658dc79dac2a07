// The text table and the CSV output.
#include "bench/report.h"

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <sstream>

namespace {

// Formats benchmark results onto a caller's stream, either as an aligned text table or as CSV,
// chosen once at construction. The caller prints the header, then a row per result, then the
// summary; nothing here enforces that order. Table rows and the table's summary share one row
// writer, which sizes its columns from the same heading strings the header prints, so changing a
// heading moves both together.
constexpr int kMbWidth = 9;
constexpr int kMbPrecision = 3;
constexpr int kRatePrecision = 1;
constexpr int kRatioPrecision = 3;
constexpr int kCsvPrecision = 6;
constexpr double kBytesPerMB = 1e6;

std::string fixed(double value, int precision) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(precision) << value;
  return text.str();
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // A quote inside the field is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string rate_heading(const std::string& engine) {
  return engine + " MB/s";
}
std::string ratio_heading(const std::string& peer) {
  return "vs " + peer;
}

}  // namespace

std::string display_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

Report::Report(std::ostream& out, Format format, std::vector<std::string> engines,
               std::vector<bool> peers, std::size_t name_width)
    : out_(out),
      format_(format),
      engines_(std::move(engines)),
      peers_(std::move(peers)),
      name_width_(static_cast<int>(std::max<std::size_t>(name_width, 7))) {}

// The default table shows the Inflater's speed alone, and its ratios to the
// peers only.
bool Report::shows_rate(std::size_t engine) const {
  return format_ != Format::kTable || engine == 0;
}
bool Report::shows_ratio(std::size_t engine) const {
  return format_ != Format::kTable || peers_[engine];
}

void Report::header() {
  if (format_ == Format::kCsv) {
    out_ << "file,decoded_bytes,rounds";
    for (const auto& e : engines_) out_ << ',' << e << "_mb_per_s";
    for (std::size_t i = 1; i < engines_.size(); ++i) out_ << ",ratio_vs_" << engines_[i];
    out_ << '\n';
    return;
  }
  out_ << std::left << std::setw(name_width_) << "file" << std::right << "  " << std::setw(kMbWidth)
       << "MB";
  for (std::size_t i = 0; i < engines_.size(); ++i) {
    if (shows_rate(i)) out_ << "  " << rate_heading(engines_[i]);
  }
  for (std::size_t i = 1; i < engines_.size(); ++i) {
    if (shows_ratio(i)) out_ << "  " << ratio_heading(engines_[i]);
  }
  out_ << '\n';
}

void Report::table_row(const std::string& name, const std::string& mb, const Result& result) {
  out_ << std::left << std::setw(name_width_) << name << std::right << "  " << std::setw(kMbWidth)
       << mb;
  for (std::size_t i = 0; i < engines_.size(); ++i) {
    if (!shows_rate(i)) continue;
    out_ << "  " << std::setw(static_cast<int>(rate_heading(engines_[i]).size()))
         << fixed(result.mb_per_s[i], kRatePrecision);
  }
  for (std::size_t i = 1; i < engines_.size(); ++i) {
    if (!shows_ratio(i)) continue;
    out_ << "  " << std::setw(static_cast<int>(ratio_heading(engines_[i]).size()))
         << fixed(result.ratios[i - 1], kRatioPrecision);
  }
  out_ << std::endl;  // flushed: a corpus run takes minutes
}

void Report::row(const Result& result) {
  if (format_ != Format::kCsv) {
    const double mb = static_cast<double>(result.decoded_bytes) / kBytesPerMB;
    table_row(display_name(result.name), fixed(mb, kMbPrecision), result);
    return;
  }
  out_ << csv_field(result.name) << ',' << result.decoded_bytes << ',' << result.rounds
       << std::setprecision(kCsvPrecision);
  for (const double rate : result.mb_per_s) out_ << ',' << rate;
  for (const double ratio : result.ratios) out_ << ',' << ratio;
  out_ << std::endl;
}

void Report::summary(const Result& mean, const std::vector<std::string>& left_out) {
  if (format_ == Format::kCsv) {
    out_ << mean.name << ",," << std::setprecision(kCsvPrecision);
    for (const double rate : mean.mb_per_s) out_ << ',' << rate;
    for (const double ratio : mean.ratios) out_ << ',' << ratio;
    out_ << '\n';
    return;
  }
  table_row(mean.name, "", mean);
  if (!left_out.empty()) {
    out_ << "(left out of the geomean, since they failed:";
    for (const std::string& name : left_out) out_ << ' ' << display_name(name);
    out_ << ")\n";
  }
}

void Report::notes() {
  if (format_ == Format::kCsv) return;
  out_
      << "\nMB = 10^6 bytes decoded. MB/s: median over rounds. vs X: the Inflater's speed over X's,"
         "\nmedian of the per-round ratios (above 1: the Inflater is faster).\n";
  if (format_ == Format::kTable) {
    out_ << "--wide adds every engine's MB/s, Inflater + check and memcpy.\n";
  }
}
