#pragma once
// How long a paced job of many steps still has to run, as a user reads it: "còn khoảng 4 phút".

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace pharnel {

// The time left of a job of `total` steps with `done` finished after `elapsed`, when every step
// takes at least `floor_per_step` (the pacing of the requests). Before the first step ends the
// pacing alone gives the estimate; after it the slower of the pace seen and the pacing does.
std::chrono::seconds estimate_time_left(int done, int total, std::chrono::milliseconds elapsed,
                                        std::chrono::milliseconds floor_per_step);

// "còn khoảng 45 giây", "còn khoảng 4 phút", "còn khoảng 1 giờ 5 phút"; "sắp xong" at zero.
// Seconds are rounded up to fives and minutes up, so the text never promises too little.
std::string format_time_left(std::chrono::seconds left);

// Measures a job from its first report; the clock is a parameter so that tests can drive it.
class TimeLeftEstimator {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit TimeLeftEstimator(std::chrono::milliseconds floor_per_step,
                             Clock clock = std::chrono::steady_clock::now);

  // The text for `done` of `total` steps, measured from this estimator's creation.
  std::string text(int done, int total) const;

 private:
  std::chrono::milliseconds _floor_per_step;
  Clock _clock;
  std::chrono::steady_clock::time_point _started;
};

}  // namespace pharnel
