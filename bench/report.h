// The benchmark's output: a text table or CSV on a stream, line by line as
// files finish, and an SVG bar chart of the Inflater's speed ratios.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bench/measure.h"

class Report {
 public:
  // engines: the engine names, the Inflater first; name_width: the widest
  // file name the table will show.
  Report(std::ostream& out, bool csv, std::vector<std::string> engines, std::size_t name_width);

  void header();
  void row(const Result& result);
  // The geometric-mean line, and in the table a note on what the ratios mean.
  void summary(const Result& mean);

 private:
  void table_row(const std::string& name, const std::string& mb, const Result& result);

  std::ostream& out_;
  bool csv_;
  std::vector<std::string> engines_;
  int name_width_;
};

// The name a file is shown under in the table and the chart.
std::string display_name(const std::string& path);

// The words of a chart: its title, the label of its value axis, the note at
// the line at 1.0, and what each legend entry starts with.
struct ChartText {
  std::string title = "Inflater speed relative to each peer, median of per-round ratios";
  std::string axis = "Inflater speed / peer speed";
  std::string baseline = "1.0 = same speed";
  std::string legend_prefix = "vs ";
};

// Writes a grouped bar chart: per file and for the geometric mean, one bar per
// ratio of results (the Inflater's speed ratio to each peer, engines[1..]),
// and a line at 1.0.
void write_svg(const std::string& path, const ChartText& text,
               const std::vector<std::string>& engines, const std::vector<Result>& results,
               const Result& mean);
