#include "app/infrastructure/rate_limiter.h"

#include <algorithm>

#include "app/infrastructure/logger.h"
#include "app/utils/errors.h"

namespace pharnel {
namespace {

bool is_retryable_status(int status) {
  return status == 429 || status >= 500;
}

}  // namespace

RateLimiter::RateLimiter(double min_delay_seconds, int max_retry_count, std::vector<double> backoff_seconds)
    : _min_delay_seconds(min_delay_seconds),
      _max_retry_count(max_retry_count),
      _backoff_seconds(backoff_seconds.empty() ? std::vector<double>{0.0} : std::move(backoff_seconds)) {}

QCoro::Task<void> RateLimiter::wait(CancelToken cancel) {
  ++_user_waiting;
  AsyncHold queued([this] { --_user_waiting; });
  auto hold = co_await _lock.acquire();
  // Checked after the queue for the lock and again after the pause: either may be long.
  cancel.throw_if_cancelled();
  const double remaining = _remaining_seconds();
  if (remaining > 0) co_await sleep_for(remaining);
  cancel.throw_if_cancelled();
  _last_request_monotonic = std::chrono::steady_clock::now();
}

double RateLimiter::_remaining_seconds() const {
  if (!_last_request_monotonic) return 0;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *_last_request_monotonic;
  return _min_delay_seconds - elapsed.count();
}

AsyncHold RateLimiter::user_job() {
  ++_user_jobs;
  return AsyncHold([this] { --_user_jobs; });
}

QCoro::Task<void> RateLimiter::background_turn(CancelToken cancel) {
  // A user job ends without telling anyone; looking again a few times per interval is soon
  // enough for work nobody waits for.
  const double look_again = std::clamp(_min_delay_seconds / 4, 0.005, 0.05);
  for (;;) {
    cancel.throw_if_cancelled();
    if (user_busy()) {
      co_await sleep_for(look_again);
      continue;
    }
    auto hold = co_await _lock.acquire();
    if (user_busy()) continue;
    const double remaining = _remaining_seconds();
    if (remaining > 0) co_await sleep_for(remaining);
    // A user request that queued during the pause takes this turn instead.
    if (user_busy()) continue;
    cancel.throw_if_cancelled();
    co_return;
  }
}

QCoro::Task<HttpResponse> RateLimiter::run_with_retry(std::function<QCoro::Task<HttpResponse>()> send,
                                                      CancelToken cancel) {
  for (int attempt = 0;; ++attempt) {
    co_await wait(cancel);
    std::string retry_reason;
    try {
      HttpResponse response = co_await send();
      if (!is_retryable_status(response.status) || attempt >= _max_retry_count) co_return response;
      retry_reason = "HTTP " + std::to_string(response.status);
    } catch (const TransportError& error) {
      if (!error.retryable()) throw;
      if (attempt >= _max_retry_count) throw RetryExhaustedError(error.what());
      retry_reason = std::string("network error: ") + error.what();
    }
    co_await _sleep_backoff(attempt, retry_reason);
  }
}

QCoro::Task<void> RateLimiter::_sleep_backoff(int attempt, std::string reason) {
  static const Logger log = get_logger("app.infrastructure.rate_limiter");
  const auto index = std::min<std::size_t>(attempt, _backoff_seconds.size() - 1);
  const double pause = _backoff_seconds[index];
  log.info("Retrying after %s (attempt %d/%d), sleeping %.1fs", reason, attempt + 1, _max_retry_count, pause);
  co_await sleep_for(pause);
}

QCoro::Task<HttpResponse> exchange_with_retry(RateLimiter& limiter, LazyNetworkManager& manager,
                                              HttpRequest request) {
  // Named, not a lambda converted inside the co_await expression: g++ 12 then destroys the
  // converted function twice (a use after free once the capture is on the heap).
  std::function<QCoro::Task<HttpResponse>()> send = [&manager, request] {
    return http_exchange(manager.get(), request);
  };
  co_return co_await limiter.run_with_retry(std::move(send), request.cancel);
}

}  // namespace pharnel
