// The median of a benchmark's samples with their range, so a printed figure
// or ratio shows how far one run's rounds stood apart.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrova::bench {

struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};

inline double median_of(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

inline Spread spread_of(const std::vector<double>& samples) {
  if (samples.empty()) return {};
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  return Spread{median_of(samples), *low, *high};
}

// "12.3 [11.9-13.0]", with PRECISION digits after the point.
inline std::string shown(const Spread& spread, int precision = 1) {
  char text[96];
  std::snprintf(text, sizeof text, "%.*f [%.*f-%.*f]", precision, spread.median, precision, spread.low, precision,
                spread.high);
  return text;
}

}  // namespace kestrova::bench
