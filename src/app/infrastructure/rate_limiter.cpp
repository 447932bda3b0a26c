#include "app/infrastructure/rate_limiter.h"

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

QCoro::Task<void> RateLimiter::wait() {
  auto hold = co_await _lock.acquire();
  if (_last_request_monotonic) {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - *_last_request_monotonic;
    const double remaining = _min_delay_seconds - elapsed.count();
    if (remaining > 0) co_await sleep_for(remaining);
  }
  _last_request_monotonic = std::chrono::steady_clock::now();
}

QCoro::Task<HttpResponse> RateLimiter::run_with_retry(std::function<QCoro::Task<HttpResponse>()> send) {
  for (int attempt = 0;; ++attempt) {
    co_await wait();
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
  co_return co_await limiter.run_with_retry(std::move(send));
}

}  // namespace pharnel
