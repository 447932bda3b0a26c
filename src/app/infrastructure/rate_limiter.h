#pragma once
// Spacing of request starts and retry with backoff; one limiter per remote service.

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/http_transport.h"
#include "config.h"

namespace pharnel {

class RateLimiter {
 public:
  explicit RateLimiter(double min_delay_seconds = MIN_DELAY_BETWEEN_REQUESTS_SECONDS,
                       int max_retry_count = MAX_RETRY_COUNT,
                       std::vector<double> backoff_seconds = RETRY_BACKOFF_SECONDS);

  // Returns when the calling task may start its next attempt. Throws CancelledError instead
  // when `cancel` is set by then; a cancelled task does not take a turn of the pacing.
  QCoro::Task<void> wait(CancelToken cancel = {});

  // A job the user started is under way until the hold goes: background work waits.
  AsyncHold user_job();
  // For background work (the prefetch of details), before each request: returns once no
  // user job is under way or waiting and the pacing allows a request now, without taking the
  // turn, so that the request sent right after (with no wait in between) passes wait() at
  // once. A user request arriving meanwhile goes first: the background gives up its place
  // and waits again, so the user's request starts at most one interval after the last start.
  // Throws CancelledError once `cancel` is set.
  QCoro::Task<void> background_turn(CancelToken cancel = {});
  // Whether a user job is under way or a user request waits for its turn.
  bool user_busy() const { return _user_jobs > 0 || _user_waiting > 0; }

  // Sends through `send` (one fresh attempt per call), retrying time-outs, connection
  // failures, 429 and 5xx. Throws RetryExhaustedError when transport failures outlast the
  // retries; a last 429/5xx answer is returned for the caller to map. Once `cancel` is set no
  // further attempt starts: CancelledError instead.
  QCoro::Task<HttpResponse> run_with_retry(std::function<QCoro::Task<HttpResponse>()> send,
                                           CancelToken cancel = {});

  double min_delay_seconds() const { return _min_delay_seconds; }
  int max_retry_count() const { return _max_retry_count; }
  const std::vector<double>& backoff_seconds() const { return _backoff_seconds; }

 private:
  QCoro::Task<void> _sleep_backoff(int attempt, std::string reason);

  double _min_delay_seconds;
  int _max_retry_count;
  std::vector<double> _backoff_seconds;
  double _remaining_seconds() const;

  std::optional<std::chrono::steady_clock::time_point> _last_request_monotonic;
  AsyncLock _lock;
  int _user_jobs = 0;
  int _user_waiting = 0;  // requests queued in wait() (background turns never are)
};

// One request of an HTTP client: every attempt a fresh exchange on the client's manager,
// paced and retried by the client's limiter, and stopped by the request's cancel token.
QCoro::Task<HttpResponse> exchange_with_retry(RateLimiter& limiter, LazyNetworkManager& manager,
                                              HttpRequest request);

}  // namespace pharnel
