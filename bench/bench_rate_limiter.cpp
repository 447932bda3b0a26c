// 50 tasks sending through one limiter with the portal's spacing: how close the run
// comes to the pacing floor.
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/rate_limiter.h"

using namespace pharnel;
using Clock = std::chrono::steady_clock;

// Starts 50 coroutines that share one limiter and notes the moment each send is invoked; every
// send answers 200 at once, so the time measured is the limiter's waiting rather than any network.
// The main thread sits in app.exec() until the run's success or failure callback ends it, and
// reads the recorded starts only after that.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int tasks = 50;
  const double spacing = MIN_DELAY_BETWEEN_REQUESTS_SECONDS;
  std::vector<Clock::time_point> starts;
  Clock::time_point begin;
  AsyncRunner::instance().submit(
      [&]() -> QCoro::Task<void> {
        RateLimiter limiter;
        auto sender = [&]() -> QCoro::Task<void> {
          // A named function, as the client's own: converted inside the co_await operand,
          // g++ 12 would destroy it twice.
          std::function<QCoro::Task<HttpResponse>()> send = [&]() -> QCoro::Task<HttpResponse> {
            starts.push_back(Clock::now());
            co_return HttpResponse{200, {}, ""};
          };
          co_await limiter.run_with_retry(std::move(send));
        };
        begin = Clock::now();
        std::vector<QCoro::Task<void>> all;
        for (int i = 0; i < tasks; ++i) all.push_back(sender());
        // The senders refer to limiter and sender in this coroutine's frame, so the frame has to
        // last until all of them have ended.
        co_await when_all(std::move(all));
      },
      &app, [&] { app.quit(); }, [&](const QString&) { app.exit(1); });
  if (app.exec() != 0) return 1;
  AsyncRunner::instance().shutdown();

  const double wall = std::chrono::duration<double>(starts.back() - begin).count();
  std::vector<double> gaps;
  for (std::size_t i = 1; i < starts.size(); ++i) {
    gaps.push_back(std::chrono::duration<double>(starts[i] - starts[i - 1]).count());
  }
  // Fifty starts leave 49 gaps, so index 24 is the true middle one; nth_element puts it in place
  // without a full sort.
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  const double median_excess_ms = (gaps[gaps.size() / 2] - spacing) * 1000.0;
  std::printf("pacing ratio (wall / 49 x 0.3 s): %.4f (target <= 1.01)\n", wall / ((tasks - 1) * spacing));
  std::printf("median start gap excess: %.2f ms (target <= 5)\n", median_excess_ms);
  return 0;
}
