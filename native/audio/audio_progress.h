// The progress rule of an analysis: a check after every half second of decoded samples, reporting
// the whole percent of the expected count (at most 98) whenever it grows. Pure; one thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pelmoran::audio {

inline constexpr double kMaxDecodingPercent = 98;

class ProgressMeter {
 public:
  // expected_samples <= 0 means the count is unknown: nothing is ever reported. An interval of 0
  // checks after every sample.
  ProgressMeter(double expected_samples, std::uint64_t interval)
      : expected_(expected_samples), interval_(std::max<std::uint64_t>(interval, 1)), next_check_(interval_) {}

  // Counts `count` more samples and calls report(percent) for each check whose percent grows.
  template <class Report>
  void advance(std::uint64_t count, Report&& report) {
    decoded_ += count;
    if (expected_ <= 0) return;
    for (; next_check_ <= decoded_; next_check_ += interval_) {
      double percent = static_cast<double>(next_check_) / expected_ * 100.0;
      percent = std::trunc(std::max(std::min(percent, kMaxDecodingPercent), 0.0));
      if (percent > last_) {
        last_ = percent;
        report(percent);
      }
    }
  }

 private:
  double expected_;
  std::uint64_t interval_;
  std::uint64_t next_check_;
  std::uint64_t decoded_ = 0;
  double last_ = 0;
};

}  // namespace pelmoran::audio
