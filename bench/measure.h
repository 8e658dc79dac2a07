// Timing and statistics: round-robin timing of the engines on one stream, and
// the medians and geometric means the report is made of.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench/engines.h"

// How long to time each engine on each file: both minimums must hold for
// every engine, each counted on its own.
struct Budget {
  int min_rounds = 5;
  double min_seconds = 0.3;  // summed over one engine's timed rounds
};

// Seconds per decode, indexed [engine][round]. Engines may have different
// round counts; round r of two engines was taken in the same pass.
using Samples = std::vector<std::vector<double>>;

// Times every engine's decode of input round-robin, the order rotating by one
// engine each round. An engine leaves the rotation once its own budget holds,
// so a fast engine's minimum time does not add rounds to the slow ones.
// outputs[i] is engine i's buffer, already holding one complete decode (which
// serves as the warm-up).
Samples time_round_robin(const std::vector<std::unique_ptr<Engine>>& engines, const Bytes& input,
                         std::vector<Bytes>& outputs, const Budget& budget);

// One line of the report. For a file: the median MB/s of each engine and the
// median, over the rounds both ran, of the Inflater's speed divided by each
// other engine's (engines 1..n-1). For the summary line: the geometric means
// of those columns.
struct Result {
  std::string name;
  std::size_t decoded_bytes = 0;
  std::size_t rounds = 0;  // the Inflater's
  std::vector<double> mb_per_s;
  std::vector<double> ratios;
};

Result summarize(const std::string& name, std::size_t decoded_bytes, const Samples& samples);
Result geometric_mean(const std::vector<Result>& results);

double median(std::vector<double> values);
