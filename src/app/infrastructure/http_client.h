#pragma once
// The one client of the tax portal: fixed headers, pacing and retry, request log and the
// mapping of failure statuses to the portal error kinds.

#include <QCoroTask>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/infrastructure/http_transport.h"
#include "app/infrastructure/rate_limiter.h"
#include "app/utils/errors.h"
#include "config.h"

class QNetworkAccessManager;

namespace pharnel {

// How an answer of a 4xx status other than 401, 403 and 429 is taken. By default it is an
// answer like any other, read by the caller: the sign-in exchanges rely on that, since the
// portal gives its reason for a refused captcha or login in such an answer. Portal data
// (search pages, details) asks for Fail, since such an answer read as data would pass for a
// page without records or a detail without lines.
enum class ClientErrorAnswer { Read, Fail };

Headers base_headers();
Headers authenticated_headers(const std::string& token);

// The one pacing clock of the portal for the whole program: every company's session sends
// through it, so that several companies signed in at once never go faster together than the
// portal allows one user. Loop thread only, like every limiter.
std::shared_ptr<RateLimiter> portal_rate_limiter();

class HttpClient {
 public:
  explicit HttpClient(std::string base_url = BASE_URL, std::shared_ptr<RateLimiter> rate_limiter = nullptr,
                      double timeout_seconds = REQUEST_TIMEOUT_SECONDS);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Task steps on the background loop; each returns the answer that ends the request or
  // throws a portal error (or a transport error that is not retried). After `cancel` is set
  // no attempt starts (CancelledError).
  QCoro::Task<HttpResponse> get(std::string path, Headers headers, std::optional<QueryParams> params = {},
                                CancelToken cancel = {},
                                ClientErrorAnswer client_errors = ClientErrorAnswer::Read);
  QCoro::Task<HttpResponse> post(std::string path, Headers headers,
                                 std::optional<nlohmann::ordered_json> json = {},
                                 ClientErrorAnswer client_errors = ClientErrorAnswer::Read);
  void aclose();

  const std::string& base_url() const { return _base_url; }
  const RateLimiter& rate_limiter() const { return *_rate_limiter; }
  RateLimiter& rate_limiter() { return *_rate_limiter; }

  static void _raise_for_status(const HttpResponse& response,
                                ClientErrorAnswer client_errors = ClientErrorAnswer::Read);

 private:
  QCoro::Task<HttpResponse> _request(std::string method, std::string path, Headers headers,
                                     std::optional<QueryParams> params,
                                     std::optional<nlohmann::ordered_json> json, CancelToken cancel,
                                     ClientErrorAnswer client_errors);

  std::string _base_url;
  double _timeout_seconds;
  LazyNetworkManager _client;
  std::shared_ptr<RateLimiter> _rate_limiter;
};

}  // namespace pharnel
