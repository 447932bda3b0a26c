/*
 * Looks up a taxpayer by tax code at a remote HTTP service. A lookup encodes the code into the
 * path, copies the current credentials into headers, and sends the request through the rate
 * limiter, which paces and retries it. The final status then decides between an answer, an empty
 * result and an exception. The credentials can be replaced between lookups, so a mutex guards each
 * access to them after construction.
 */
#include "app/infrastructure/xinvoice_client.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "app/infrastructure/logger.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.infrastructure.xinvoice_client");
  return channel;
}

}  // namespace

// Clients given the same limiter share its pacing; a null one gets a limiter of its own with the
// XINVOICE defaults.
XinvoiceClient::XinvoiceClient(std::string base_url, std::shared_ptr<RateLimiter> rate_limiter,
                               double timeout_seconds, std::string client_id, std::string api_key)
    : _base_url(std::move(base_url)),
      _timeout_seconds(timeout_seconds),
      _client_id(std::move(client_id)),
      _api_key(std::move(api_key)),
      _rate_limiter(rate_limiter
                        ? std::move(rate_limiter)
                        : std::make_shared<RateLimiter>(XINVOICE_MIN_DELAY_SECONDS, XINVOICE_MAX_RETRY_COUNT,
                                                        XINVOICE_RETRY_BACKOFF_SECONDS)) {}

XinvoiceClient::~XinvoiceClient() = default;

void XinvoiceClient::aclose() {
  _client.reset();
}

// One of the two credentials is enough. A host such as "api.example" counts as a placeholder,
// while "api.example.com" does not; an address without a scheme parses with no host and counts as
// unconfigured.
bool XinvoiceClient::is_configured() const {
  const QString host = QUrl(QString::fromStdString(_base_url)).host().toLower();
  const bool placeholder = host.isEmpty() || host == "example" || host.endsWith(".example");
  const std::lock_guard lock(_credentials_mutex);
  return !placeholder && (!_client_id.empty() || !_api_key.empty());
}

// Both values change under one lock, so _headers() cannot pair a new id with an old key.
void XinvoiceClient::set_credentials(std::string client_id, std::string api_key) {
  const std::lock_guard lock(_credentials_mutex);
  _client_id = std::move(client_id);
  _api_key = std::move(api_key);
}

std::string XinvoiceClient::taxpayer_path(const std::string& tax_code) {
  // Every reserved character is encoded, "/" included, so the code is one segment.
  return XINVOICE_TAXPAYER_ENDPOINT + "/" +
         QUrl::toPercentEncoding(QString::fromStdString(tax_code)).toStdString();
}

Headers XinvoiceClient::_headers() const {
  Headers headers{{"Accept", "application/json"}};
  const std::lock_guard lock(_credentials_mutex);
  if (!_client_id.empty()) headers.emplace_back("client-id", _client_id);
  if (!_api_key.empty()) headers.emplace_back("api-key", _api_key);
  return headers;
}

QCoro::Task<std::optional<HttpResponse>> XinvoiceClient::get_taxpayer(std::string tax_code,
                                                                      CancelToken cancel) {
  const std::string path = taxpayer_path(tax_code);
  // Taken once per lookup: retries repeat these headers even if set_credentials() runs meanwhile.
  const Headers headers = _headers();
  log().info("GET %s headers=%s", path, to_log_text(redact_headers(headers)));
  HttpRequest request{"GET",
                      build_url(_base_url, path),
                      headers,
                      std::nullopt,
                      _timeout_seconds,
                      MAX_RESPONSE_BYTES,
                      std::move(cancel)};
  HttpResponse response;
  try {
    // Only exhausted retries are translated below; a cancellation or a transport error that is not
    // retryable passes through to the caller as it is.
    response = co_await exchange_with_retry(*_rate_limiter, _client, request);
  } catch (const RetryExhaustedError& error) {
    throw XinvoiceApiError(error.what());
  }
  // Must come before _raise_for_status(), which would throw for 404 as for other statuses from 400
  // up.
  if (response.status == 404) co_return std::nullopt;
  _raise_for_status(response);
  co_return response;
}

void XinvoiceClient::_raise_for_status(const HttpResponse& response) const {
  const int status = response.status;
  // Tested before the general case, which covers these two as well, so that callers can tell
  // refused credentials from other failures. A 429 or 503 that outlasted the retries falls to the
  // general case.
  if (status == 401 || status == 403) {
    const std::string domain = QUrl(QString::fromStdString(_base_url)).host().toStdString();
    throw XinvoiceCredentialsError("client-id/api-key không hợp lệ khi gọi API check MST (" + domain + ").",
                                   status);
  }
  if (status >= 400)
    throw XinvoiceApiError("Lỗi API check MST (HTTP " + std::to_string(status) + ").", status);
}

}  // namespace pharnel
