// Round-robin timing with std::chrono::steady_clock, and the statistics of
// the report.
#include "bench/measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

// A sample repeats a short decode until it lasts this long, so that the
// clock's resolution and the cost of reading it stay far below 1% of it.
constexpr double kMinSampleSeconds = 0.002;

constexpr double kBytesPerMB = 1e6;

double time_decodes(Engine& engine, const Bytes& input, Bytes& output, int repeats) {
  const auto start = Clock::now();
  for (int i = 0; i < repeats; ++i) engine.decode(input, output);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

Samples time_round_robin(const std::vector<std::unique_ptr<Engine>>& engines, const Bytes& input,
                         std::vector<Bytes>& outputs, const Budget& budget) {
  const std::size_t n = engines.size();

  // One more decode each, timed but not recorded, picks how many decodes a
  // sample holds.
  std::vector<int> repeats(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double once = time_decodes(*engines[i], input, outputs[i], 1);
    repeats[i] = std::max(1, static_cast<int>(std::ceil(kMinSampleSeconds / once)));
  }

  Samples samples(n);
  std::vector<double> total(n, 0.0);
  const auto done = [&](std::size_t i) {
    return samples[i].size() >= static_cast<std::size_t>(budget.min_rounds) &&
           total[i] >= budget.min_seconds;
  };
  for (std::size_t round = 0;; ++round) {
    bool any = false;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = (round + k) % n;
      if (done(i)) continue;
      const double seconds = time_decodes(*engines[i], input, outputs[i], repeats[i]);
      total[i] += seconds;
      samples[i].push_back(seconds / repeats[i]);
      any = true;
    }
    if (!any) return samples;
  }
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const std::size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + mid, values.end());
  const double upper = values[mid];
  if (values.size() % 2 == 1) return upper;
  return (*std::max_element(values.begin(), values.begin() + mid) + upper) / 2;
}

Result summarize(const std::string& name, std::size_t decoded_bytes, const Samples& samples) {
  Result result{name, decoded_bytes, samples.front().size(), {}, {}};
  const double mb = static_cast<double>(decoded_bytes) / kBytesPerMB;
  for (const auto& seconds : samples) {
    std::vector<double> rates;
    for (const double s : seconds) rates.push_back(mb / s);
    result.mb_per_s.push_back(median(rates));
  }
  // Within a round the Inflater's speed over a peer's is the peer's time over its own.
  const auto& inflater = samples.front();
  for (std::size_t peer = 1; peer < samples.size(); ++peer) {
    std::vector<double> ratios;
    const std::size_t both = std::min(inflater.size(), samples[peer].size());
    for (std::size_t r = 0; r < both; ++r) {
      ratios.push_back(samples[peer][r] / inflater[r]);
    }
    result.ratios.push_back(median(ratios));
  }
  return result;
}

Result geometric_mean(const std::vector<Result>& results) {
  Result mean{"geomean", 0, 0, {}, {}};
  const auto column_mean = [&](auto column, std::size_t i) {
    double log_sum = 0.0;
    for (const Result& r : results) log_sum += std::log((r.*column)[i]);
    return std::exp(log_sum / static_cast<double>(results.size()));
  };
  if (results.empty()) return mean;
  for (std::size_t i = 0; i < results.front().mb_per_s.size(); ++i) {
    mean.mb_per_s.push_back(column_mean(&Result::mb_per_s, i));
  }
  for (std::size_t i = 0; i < results.front().ratios.size(); ++i) {
    mean.ratios.push_back(column_mean(&Result::ratios, i));
  }
  return mean;
}
