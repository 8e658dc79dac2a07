// The benchmark's output: a text table or CSV on a stream, line by line as
// files finish, and an SVG bar chart of the Inflater's speed ratios.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/measure.h"

// What the report shows: the default table has the file, its size, the
// Inflater's speed and its ratio to each peer, and fits 100 columns; the wide
// one and CSV have every engine's speed and every ratio.
enum class Format { kTable, kWide, kCsv };

class Report {
 public:
  // engines: the engine names, the Inflater first; peers: for each engine
  // whether it is a peer (a decoder of its own, not the Inflater again or
  // memcpy); name_width: the widest file name the table will show.
  Report(std::ostream& out, Format format, std::vector<std::string> engines,
         std::vector<bool> peers, std::size_t name_width);

  void header();
  void row(const Result& result);
  // The geometric-mean line, and in the tables the files left out of the
  // mean because they failed.
  void summary(const Result& mean, const std::vector<std::string>& left_out);
  // In the tables, a note on what the columns and ratios mean.
  void notes();

 private:
  bool shows_rate(std::size_t engine) const;
  bool shows_ratio(std::size_t engine) const;
  void table_row(const std::string& name, const std::string& mb, const Result& result);

  std::ostream& out_;
  Format format_;
  std::vector<std::string> engines_;
  std::vector<bool> peers_;
  int name_width_;
};

// The name a file is shown under in the table and the chart.
std::string display_name(const std::string& path);

// The words of a chart: its title, the label of its value axis, the note at
// the line at 1.0 (which side is better), and what each legend entry starts
// with.
struct ChartText {
  std::string title = "Inflater speed relative to each peer, median of per-round ratios";
  std::string axis = "Inflater speed / peer speed";
  std::string baseline = "above 1: the Inflater is faster";
  std::string legend_prefix = "vs ";
};

// Writes a chart of horizontal bars, per file and for the geometric mean one
// bar per series: ratios[k] of each result is series[k]'s value, drawn from a
// line at 1.0 on a logarithmic scale. About 800 pixels wide.
void write_svg(const std::string& path, const ChartText& text,
               const std::vector<std::string>& series, const std::vector<Result>& results,
               const Result& mean);
