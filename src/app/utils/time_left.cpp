/*
 * Multiplies the steps left by a pace and words the result in Vietnamese, rounded to what a reader
 * needs. The estimator keeps just its start time and the pacing floor; the counts come with each
 * call.
 */
#include "app/utils/time_left.h"

#include <algorithm>

namespace pharnel {

using std::chrono::milliseconds;
using std::chrono::seconds;

seconds estimate_time_left(int done, int total, milliseconds elapsed, milliseconds floor_per_step) {
  const long long remaining = std::max(0, total - std::max(0, done));
  if (remaining == 0) return seconds{0};
  milliseconds per_step = floor_per_step;
  // With 3 of 10 steps done in 6000 ms and a floor of 1000 ms, the pace is 2000 ms and 14 seconds
  // are left.
  if (done > 0) per_step = std::max(per_step, milliseconds{elapsed.count() / done});
  const long long left_ms = per_step.count() * remaining;
  return seconds{(left_ms + 999) / 1000};
}

std::string format_time_left(seconds left) {
  const long long total = left.count();
  if (total <= 0) return "sắp xong";
  if (total < 60) {
    const long long rounded = std::min<long long>(((total + 4) / 5) * 5, 55);
    return "còn khoảng " + std::to_string(rounded) + " giây";
  }
  // Rounding comes before the split into hours: 3541 seconds are 60 minutes and read as one hour.
  const long long minutes = (total + 59) / 60;
  if (minutes < 60) return "còn khoảng " + std::to_string(minutes) + " phút";
  const long long hours = minutes / 60;
  const long long rest = minutes % 60;
  std::string text = "còn khoảng " + std::to_string(hours) + " giờ";
  if (rest > 0) text += " " + std::to_string(rest) + " phút";
  return text;
}

// _started is read through the member _clock, which must stay declared before it.
TimeLeftEstimator::TimeLeftEstimator(milliseconds floor_per_step, Clock clock)
    : _floor_per_step(floor_per_step), _clock(std::move(clock)), _started(_clock()) {}

std::string TimeLeftEstimator::text(int done, int total) const {
  const auto elapsed = std::chrono::duration_cast<milliseconds>(_clock() - _started);
  return format_time_left(estimate_time_left(done, total, elapsed, _floor_per_step));
}

}  // namespace pharnel
