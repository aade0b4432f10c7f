// Iterations timed one by one, for benchmarks that report the median and the 99th percentile of
// their subject (and of a reference measured between its iterations) beside the mean.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

struct IterationTimes {
  std::vector<double> us;  // each iteration's duration in microseconds
  void Add(std::chrono::steady_clock::time_point from) {
    us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - from).count());
  }
  double Quantile(double q) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    return us[std::min(us.size() - 1, static_cast<size_t>(q * static_cast<double>(us.size())))];
  }
};
