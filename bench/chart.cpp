// The SVG bar chart of the Inflater's speed ratio to each peer, written as
// plain SVG text: one group of bars per file, then the geometric mean.
#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bench/report.h"

namespace {

// Geometry in SVG user units (pixels).
constexpr double kBarWidth = 14;
// Half of this gap goes before the first bar of a group and half after its last, as group_x starts
// the bars kGroupGap / 2 in.
constexpr double kGroupGap = 22;
constexpr double kLeft = 60;
constexpr double kRight = 250;  // room for the legend
constexpr double kTop = 40;
constexpr double kPlotHeight = 300;
constexpr double kBottom = 120;    // room for the slanted file names
constexpr double kMinWidth = 640;  // the title's width
constexpr int kTargetTicks = 5;
constexpr double kHeadroom = 1.15;  // space above the tallest bar for its label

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

// The smallest of 1, 2 or 5 times a power of ten that is at least value.
double nice_step(double value) {
  // The value must be above zero for the logarithm. For 0.23 the power is 0.1; 0.1 and 0.2 are too
  // small, so the result is 0.5.
  const double power = std::pow(10.0, std::floor(std::log10(value)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= value) return m * power;
  }
  // Reached when value is more than five times the power: 7 gives 10.
  return 10 * power;
}

std::string number(double value, int precision) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(precision);
  text << value;
  return text.str();
}

class Chart {
 public:
  // The initialisers build on each other: width_ needs group_width_, and top_value_ needs step_.
  // For max_ratio 2, 2 * 1.15 / 5 = 0.46 gives a step of 0.5, and 2.3 rounded up to whole steps
  // gives a top of 2.5.
  Chart(std::size_t groups, std::size_t peers, double max_ratio)
      : peers_(peers),
        group_width_(static_cast<double>(peers) * kBarWidth + kGroupGap),
        width_(std::max(kMinWidth, kLeft + static_cast<double>(groups) * group_width_ + kRight)),
        step_(nice_step(max_ratio * kHeadroom / kTargetTicks)),
        top_value_(std::ceil(max_ratio * kHeadroom / step_) * step_) {}

  double width() const { return width_; }
  double height() const { return kTop + kPlotHeight + kBottom; }
  // SVG's y grows downwards, so zero lies at 340 and top_value_ at 40. With a top of 2.5, ratio 1
  // lies at 40 + 300 * 0.6 = 220.
  double y(double value) const { return kTop + kPlotHeight * (1 - value / top_value_); }
  double group_x(std::size_t group) const {
    return kLeft + static_cast<double>(group) * group_width_ + kGroupGap / 2;
  }

  void axes(std::ostream& svg, const ChartText& text) const {
    const double right = width_ - kRight;
    // The extra half step keeps the top line when rounding errors in the repeated addition push v
    // slightly past top_value_.
    for (double v = 0; v <= top_value_ + step_ / 2; v += step_) {
      svg << "<line x1='" << kLeft << "' x2='" << right << "' y1='" << y(v) << "' y2='" << y(v)
          << "' stroke='#ddd'/>\n<text x='" << kLeft - 6 << "' y='" << y(v) + 4
          << "' text-anchor='end'>" << number(v, step_ < 1 ? 2 : 0) << "</text>\n";
    }
    // The dashed line marks ratio 1, equal speed. It lies inside the plot because write_svg never
    // passes a max_ratio below 1.
    svg << "<line x1='" << kLeft << "' x2='" << right << "' y1='" << y(1) << "' y2='" << y(1)
        << "' stroke='#000' stroke-width='1.5' stroke-dasharray='6 3'/>\n"
        << "<text x='" << right + 4 << "' y='" << y(1) + 4 << "'>" << escape(text.baseline)
        << "</text>\n"
        << "<text transform='translate(16 " << kTop + kPlotHeight / 2
        << ") rotate(-90)' text-anchor='middle'>" << escape(text.axis) << "</text>\n";
  }

  // Draws one result's bars side by side with their values, then its name below. result.ratios
  // must hold at least peers_ entries.
  void group(std::ostream& svg, std::size_t index, const Result& result, bool bold) const {
    const double x0 = group_x(index);
    for (std::size_t p = 0; p < peers_; ++p) {
      const double x = x0 + static_cast<double>(p) * kBarWidth;
      const double top = y(result.ratios[p]);
      // The bar is one unit narrower than its slot, to part it from the next. The label's white
      // outline is painted under its fill, so it stays readable over grid lines.
      svg << "<rect x='" << x << "' y='" << top << "' width='" << kBarWidth - 1 << "' height='"
          << y(0) - top << "' fill='" << kColours[p % kColours.size()] << "'/>\n"
          << "<text font-size='9' stroke='white' stroke-width='3' paint-order='stroke' "
          << "transform='translate(" << x + kBarWidth / 2 + 3 << ' ' << top - 3 << ") rotate(-90)'>"
          << number(result.ratios[p], 2) << "</text>\n";
    }
    const double centre = x0 + static_cast<double>(peers_) * kBarWidth / 2;
    svg << "<text transform='translate(" << centre << ' ' << y(0) + 12
        << ") rotate(-40)' text-anchor='end'" << (bold ? " font-weight='bold'" : "") << '>'
        << escape(display_name(result.name)) << "</text>\n";
  }

  void legend(std::ostream& svg, const ChartText& text,
              const std::vector<std::string>& engines) const {
    const double x = width_ - kRight + 20;
    // Bar p belongs to engines[p + 1]; the first name gets no bar and no legend entry.
    for (std::size_t p = 0; p < peers_; ++p) {
      const double y = kTop + 20 + 18 * static_cast<double>(p);
      svg << "<rect x='" << x << "' y='" << y - 10 << "' width='12' height='12' fill='"
          << kColours[p % kColours.size()] << "'/>\n<text x='" << x + 18 << "' y='" << y << "'>"
          << escape(text.legend_prefix + engines[p + 1]) << "</text>\n";
    }
  }

 private:
  // Members are initialised in this order, whatever the constructor's list says, so keep
  // group_width_ before width_ and step_ before top_value_.
  std::size_t peers_;
  double group_width_;
  double width_;
  double step_;
  double top_value_;
};

}  // namespace

// engines must not be empty, since its size less one is the number of bars per group, and each
// result needs that many ratios. Throws std::runtime_error if the file cannot be opened or
// written.
void write_svg(const std::string& path, const ChartText& text,
               const std::vector<std::string>& engines, const std::vector<Result>& results,
               const Result& mean) {
  // The bars drawn: the first ratio of each result for each peer.
  const std::size_t peers = engines.size() - 1;
  // Starting from 1 keeps the baseline in the plot even when every ratio is lower; the scale then
  // ends at 1.5.
  double max_ratio = 1.0;
  for (const Result& r : results) {
    for (std::size_t p = 0; p < peers; ++p) max_ratio = std::max(max_ratio, r.ratios[p]);
  }
  const Chart chart(results.size() + 1, peers, max_ratio);

  std::ofstream svg(path);
  if (!svg) throw std::runtime_error("cannot write " + path);
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << chart.width() << "' height='"
      << chart.height() << "' font-family='sans-serif' font-size='12'>\n"
      << "<rect width='100%' height='100%' fill='white'/>\n"
      << "<text x='" << kLeft << "' y='22' font-size='15'>" << escape(text.title) << "</text>\n";
  // SVG paints in document order, so the axes come first and the bars cover the grid lines.
  chart.axes(svg, text);
  for (std::size_t i = 0; i < results.size(); ++i) chart.group(svg, i, results[i], false);
  chart.group(svg, results.size(), mean, true);
  chart.legend(svg, text, engines);
  svg << "</svg>\n";
  // Output is buffered, so a write error such as a full disk may show only at this flush.
  if (!svg.flush()) throw std::runtime_error("cannot write " + path);
}
