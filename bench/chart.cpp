// The SVG chart of ratios to yardsticks, written as plain SVG text: one row of
// horizontal bars per file, then the geometric mean, on a logarithmic scale
// centred on 1.0, so that 0.8 and 1.25 lie equally far from it and a ratio of
// 3 still fits beside them.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/report.h"

namespace {

// Geometry in SVG user units (pixels): a chart as wide as a README shows it
// (an image without a width is drawn at its own size), so that every label
// is as large there as it is here.
constexpr double kWidth = 800;
constexpr double kLeft = 130;  // room for the file names
constexpr double kRight = 30;
constexpr double kTop = 64;       // the title and the legend
constexpr double kBottom = 44;    // the tick labels and the axis label
constexpr double kFontSize = 12;  // every label but the title
constexpr double kTitleSize = 15;
constexpr double kBarHeight = 13;        // one value label beside each bar
constexpr double kSingleBarHeight = 16;  // a chart of one series has thicker bars
constexpr double kGroupGap = 8;
// The scale reaches at least this far either side of 1.0, and a little past
// the extreme ratios.
constexpr double kLeastLow = 0.75;
constexpr double kLeastHigh = 1.35;
constexpr double kMargin = 1.08;
constexpr double kSmallest = 1e-6;  // a ratio of 0 (nothing measured) at the left edge

// Grid lines where they fall inside the scale: dense near 1.0, sparse beyond.
constexpr std::array<double, 21> kTicks = {0.1, 0.2, 0.3, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.25,
                                           1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 8.0, 10,  20,  50};

// Bars and legend both index this by peer number modulo its size, so their colours agree, and a
// seventh peer would reuse the first colour.
constexpr std::array<const char*, 6> kColours = {"#4e79a7", "#f28e2b", "#59a14f",
                                                 "#e15759", "#76b7b2", "#b07aa1"};

// Makes text fit for use between tags. An apostrophe passes through unchanged, and the attributes
// here are quoted with apostrophes, so use the result as element text only.
std::string escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string number(double value, int precision) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(precision);
  text << value;
  return text.str();
}

// A bar's label: two decimals, three where two would show a ratio just off
// 1.0 as 1.00 on the wrong side of the line.
std::string value_label(double value) {
  const bool near_one = value != 1.0 && std::abs(value - 1.0) < 0.005;
  return number(value, near_one ? 3 : 2);
}

// A tick's label: as few decimals as it needs (0.8, 1.25, 3).
std::string tick_label(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

class Chart {
 public:
  Chart(std::size_t groups, std::size_t series, double low, double high)
      : series_(series),
        bar_(series == 1 ? kSingleBarHeight : kBarHeight),
        group_height_(static_cast<double>(series) * bar_ + kGroupGap),
        log_low_(std::log(std::min(kLeastLow, std::max(low, kSmallest) / kMargin))),
        log_high_(std::log(std::max(kLeastHigh, high * kMargin))),
        plot_height_(static_cast<double>(groups) * group_height_) {}

  double width() const { return kWidth; }
  double height() const { return kTop + plot_height_ + kBottom; }
  double x(double value) const {
    value = std::max(value, kSmallest);
    return kLeft +
           (kWidth - kLeft - kRight) * (std::log(value) - log_low_) / (log_high_ - log_low_);
  }
  double group_y(std::size_t group) const {
    return kTop + static_cast<double>(group) * group_height_ + kGroupGap / 2;
  }

  void axes(std::ostream& svg, const ChartText& text) const {
    const double bottom = kTop + plot_height_;
    for (const double v : kTicks) {
      if (std::log(v) < log_low_ || std::log(v) > log_high_) continue;
      svg << "<line x1='" << x(v) << "' x2='" << x(v) << "' y1='" << kTop << "' y2='" << bottom
          << "' stroke='" << (v == 1.0 ? "#000" : "#ddd") << "'"
          << (v == 1.0 ? " stroke-width='1.5' stroke-dasharray='6 3'" : "") << "/>\n"
          << "<text x='" << x(v) << "' y='" << bottom + 14 << "' text-anchor='middle'>"
          << tick_label(v) << "</text>\n";
    }
    svg << "<text x='" << (kLeft + kWidth - kRight) / 2 << "' y='" << bottom + 34
        << "' text-anchor='middle'>" << escape(text.axis) << " (logarithmic; "
        << escape(text.baseline) << ")</text>\n";
  }

  void group(std::ostream& svg, std::size_t index, const Result& result, bool bold) const {
    const double y0 = group_y(index);
    for (std::size_t s = 0; s < series_; ++s) {
      const double value = result.ratios[s];
      const double y = y0 + static_cast<double>(s) * bar_;
      const double left = x(std::min(1.0, value));
      const double right = x(std::max(1.0, value));
      svg << "<rect x='" << left << "' y='" << y << "' width='" << std::max(right - left, 1.0)
          << "' height='" << bar_ - 1 << "' fill='" << kColours[s % kColours.size()] << "'/>\n"
          << "<text x='" << (value >= 1 ? right + 3 : left - 3) << "' y='"
          << y + (bar_ - 1) / 2 + kFontSize * 0.35 << "'"
          << (value >= 1 ? "" : " text-anchor='end'") << '>' << value_label(value) << "</text>\n";
    }
    svg << "<text x='" << kLeft - 8 << "' y='" << y0 + (group_height_ - kGroupGap) / 2 + 4
        << "' text-anchor='end'" << (bold ? " font-weight='bold'" : "") << '>'
        << escape(display_name(result.name)) << "</text>\n";
    if (bold) {
      svg << "<line x1='" << kLeft << "' x2='" << kWidth - kRight << "' y1='" << y0 - kGroupGap / 2
          << "' y2='" << y0 - kGroupGap / 2 << "' stroke='#888'/>\n";
    }
  }

  void legend(std::ostream& svg, const ChartText& text,
              const std::vector<std::string>& series) const {
    double x = kLeft;
    for (std::size_t s = 0; s < series_; ++s) {
      const std::string label = text.legend_prefix + series[s];
      svg << "<rect x='" << x << "' y='36' width='12' height='12' fill='"
          << kColours[s % kColours.size()] << "'/>\n<text x='" << x + 16 << "' y='46'>"
          << escape(label) << "</text>\n";
      x += 16 + 7.5 * static_cast<double>(label.size()) + 18;
    }
  }

 private:
  std::size_t series_;
  double bar_;
  double group_height_;
  double log_low_;
  double log_high_;
  double plot_height_;
};

}  // namespace

void write_svg(const std::string& path, const ChartText& text,
               const std::vector<std::string>& series, const std::vector<Result>& results,
               const Result& mean) {
  double low = 1.0;
  double high = 1.0;
  for (const Result& r : results) {
    for (std::size_t s = 0; s < series.size(); ++s) {
      low = std::min(low, r.ratios[s]);
      high = std::max(high, r.ratios[s]);
    }
  }
  const Chart chart(results.size() + 1, series.size(), low, high);

  std::ofstream svg(path);
  if (!svg) throw std::runtime_error("cannot write " + path);
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << chart.width() << "' height='"
      << chart.height() << "' font-family='sans-serif' font-size='" << kFontSize << "'>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n"
      << "<text x='10' y='22' font-size='" << kTitleSize << "'>" << escape(text.title)
      << "</text>\n";
  chart.legend(svg, text, series);
  chart.axes(svg, text);
  for (std::size_t i = 0; i < results.size(); ++i) chart.group(svg, i, results[i], false);
  chart.group(svg, results.size(), mean, true);
  svg << "</svg>\n";
  if (!svg.flush()) throw std::runtime_error("cannot write " + path);
}
