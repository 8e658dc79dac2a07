// The README's benchmark section, rewritten from one run: the text between
// two marker lines of a Markdown file becomes that run's table, what it ran
// on, the command that made it and a link to its chart, so that the figures
// and the chart never come from different runs.
#pragma once

#include <string>
#include <vector>

struct ReadmeRun {
  std::vector<std::string> argv;   // the command line, program first
  std::vector<std::string> files;  // the files measured
  double decoded_mb = 0;
  double seconds = 0;  // the whole run, start to the last file
  std::string loop;    // the Inflater's fast loop
  std::string table;   // the default table, header to geomean
  std::string chart;   // the chart's path as given
};

// Replaces the lines between "<!-- bench-table -->" and
// "<!-- /bench-table -->" in the Markdown file at path with the run's
// section; the markers and everything outside them stay as they are. Throws
// std::runtime_error when the file cannot be read or written or lacks the
// markers.
void write_readme_section(const std::string& path, const ReadmeRun& run);
