/*
 * Sends requests to the portal and turns failure statuses into typed errors. Both get and post go
 * through _request, which logs the request, builds its URL and body, leaves pacing and repeated
 * attempts to exchange_with_retry, and checks the status of the response that comes back. Clients
 * may share a rate limiter, but each holds its own network manager.
 */
#include "app/infrastructure/http_client.h"

#include <QNetworkAccessManager>
#include <QUuid>

#include "app/infrastructure/logger.h"

namespace pharnel {
namespace {

const std::string _ACCEPT = "application/json, text/plain, */*";

const Logger& log() {
  static const Logger channel = get_logger("app.infrastructure.http_client");
  return channel;
}

}  // namespace

Headers base_headers() {
  return {{"Accept", _ACCEPT}, {"Accept-Language", "vi"}, {"Referer", REFERER_URL}};
}

Headers authenticated_headers(const std::string& token) {
  // The request-id is drawn anew on each call, so headers kept for a second request would repeat
  // the first one's id.
  return {
      {"Accept", _ACCEPT},
      {"Accept-Language", "vi"},
      {"Authorization", "Bearer " + token},
      {"request-id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
      {"End-Point", SEARCH_PAGE_PATH},
      {"Referer", REFERER_URL},
  };
}

std::shared_ptr<RateLimiter> portal_rate_limiter() {
  static const auto limiter = std::make_shared<RateLimiter>();
  return limiter;
}

// A null limiter is replaced by a private one, so `_rate_limiter` can be dereferenced without a
// check. Such a client is not paced together with those using portal_rate_limiter().
HttpClient::HttpClient(std::string base_url, std::shared_ptr<RateLimiter> rate_limiter,
                       double timeout_seconds)
    : _base_url(std::move(base_url)),
      _timeout_seconds(timeout_seconds),
      _rate_limiter(rate_limiter ? std::move(rate_limiter) : std::make_shared<RateLimiter>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::aclose() {
  _client.reset();
}

QCoro::Task<HttpResponse> HttpClient::get(std::string path, Headers headers,
                                          std::optional<QueryParams> params, CancelToken cancel,
                                          ClientErrorAnswer client_errors) {
  co_return co_await _request("GET", std::move(path), std::move(headers), std::move(params), std::nullopt,
                              std::move(cancel), client_errors);
}

QCoro::Task<HttpResponse> HttpClient::post(std::string path, Headers headers,
                                           std::optional<nlohmann::ordered_json> json,
                                           ClientErrorAnswer client_errors) {
  // A post carries no query string, and its callers have no token with which to cancel it.
  co_return co_await _request("POST", std::move(path), std::move(headers), std::nullopt, std::move(json), {},
                              client_errors);
}

// Parameters are taken by value so that they live in the coroutine frame; references to a caller's
// temporaries could dangle once the request suspends.
QCoro::Task<HttpResponse> HttpClient::_request(std::string method, std::string path, Headers headers,
                                               std::optional<QueryParams> params,
                                               std::optional<nlohmann::ordered_json> json, CancelToken cancel,
                                               ClientErrorAnswer client_errors) {
  // Headers are redacted because Authorization carries the session token. Query parameters are
  // logged as given, and the JSON body is left out.
  log().info("%s %s params=%s headers=%s", method, path, params ? to_log_text(*params) : std::string("None"),
             to_log_text(redact_headers(headers)));
  // The base URL and path are joined as they stand, so the slash between them must come from one
  // of them. Without `json` the body stays nullopt, and http_exchange then sets no content type.
  HttpRequest request{method,           build_url(_base_url, path, params.value_or(QueryParams{})),
                      headers,          json ? std::optional<std::string>(json->dump()) : std::nullopt,
                      _timeout_seconds, MAX_RESPONSE_BYTES,
                      std::move(cancel)};
  HttpResponse response;
  try {
    response = co_await exchange_with_retry(*_rate_limiter, _client, request);
  } catch (const RetryExhaustedError& error) {
    // Becomes the type that TaskFailure::of reports as Network; other exceptions pass through
    // unchanged.
    throw NetworkError(error.what());
  }
  _raise_for_status(response, client_errors);
  co_return response;
}

void HttpClient::_raise_for_status(const HttpResponse& response, ClientErrorAnswer client_errors) {
  const int status = response.status;
  if (status == 401) throw UnauthorizedError("Phiên đăng nhập đã hết hạn. Vui lòng đăng nhập lại.", 401);
  if (status == 403) throw ForbiddenError("Yêu cầu bị từ chối (403).", 403);
  if (status == 429) throw RateLimitedError("TCT đang giới hạn số lượng yêu cầu.", 429);
  if (status >= 500) throw ServerError("Lỗi máy chủ TCT (HTTP " + std::to_string(status) + ").", status);
  // Only this range depends on the caller's choice: a 404 is returned under Read and throws under
  // Fail, while a 503 has already thrown either way. Statuses below 400 pass, including redirects,
  // which http_exchange does not follow.
  if (status >= 400 && client_errors == ClientErrorAnswer::Fail)
    throw RequestFailedError("Yêu cầu tới TCT thất bại (HTTP " + std::to_string(status) + ").", status);
}

}  // namespace pharnel
