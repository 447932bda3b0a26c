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

// How an answer of a 4xx status other than 401, 403 and 429 is taken. Portal data (search
// pages, details) fails on it as on any failing status; the sign-in exchanges read it, since
// the portal gives its reason for a refused captcha or login in such an answer.
enum class ClientErrorAnswer { Fail, Read };

Headers base_headers();
Headers authenticated_headers(const std::string& token);

class HttpClient {
 public:
  explicit HttpClient(std::string base_url = BASE_URL, std::shared_ptr<RateLimiter> rate_limiter = nullptr,
                      double timeout_seconds = REQUEST_TIMEOUT_SECONDS);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Task steps on the background loop; each returns the answer that ends the request or
  // throws a portal error (or a transport error that is not retried).
  QCoro::Task<HttpResponse> get(std::string path, Headers headers, std::optional<QueryParams> params = {},
                                ClientErrorAnswer client_errors = ClientErrorAnswer::Fail);
  QCoro::Task<HttpResponse> post(std::string path, Headers headers,
                                 std::optional<nlohmann::ordered_json> json = {},
                                 ClientErrorAnswer client_errors = ClientErrorAnswer::Fail);
  void aclose();

  const std::string& base_url() const { return _base_url; }
  const RateLimiter& rate_limiter() const { return *_rate_limiter; }

  static void _raise_for_status(const HttpResponse& response,
                                ClientErrorAnswer client_errors = ClientErrorAnswer::Fail);

 private:
  QCoro::Task<HttpResponse> _request(std::string method, std::string path, Headers headers,
                                     std::optional<QueryParams> params,
                                     std::optional<nlohmann::ordered_json> json,
                                     ClientErrorAnswer client_errors);

  std::string _base_url;
  double _timeout_seconds;
  LazyNetworkManager _client;
  std::shared_ptr<RateLimiter> _rate_limiter;
};

}  // namespace pharnel
