#pragma once
// Client of the outside taxpayer-status service: its own address, credentials, pacing
// clock and error kind, sharing nothing with the portal client.

#include <QCoroTask>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/infrastructure/http_transport.h"
#include "app/infrastructure/rate_limiter.h"
#include "app/utils/errors.h"
#include "config.h"

class QNetworkAccessManager;

namespace pharnel {

class XinvoiceClient {
 public:
  // Empty credentials are not sent. A null limiter means the service's own settings.
  explicit XinvoiceClient(std::string base_url = XINVOICE_BASE_URL,
                          std::shared_ptr<RateLimiter> rate_limiter = nullptr,
                          double timeout_seconds = REQUEST_TIMEOUT_SECONDS,
                          std::string client_id = XINVOICE_CLIENT_ID, std::string api_key = XINVOICE_API_KEY);
  ~XinvoiceClient();
  XinvoiceClient(const XinvoiceClient&) = delete;
  XinvoiceClient& operator=(const XinvoiceClient&) = delete;

  // One lookup on the background loop: the answer (status below 400), nothing when the
  // service does not know the code, XinvoiceApiError for refused credentials, other
  // failing statuses and exhausted transport retries; other transport errors unchanged.
  QCoro::Task<std::optional<HttpResponse>> get_taxpayer(std::string tax_code, CancelToken cancel = {});
  void aclose();
  const RateLimiter& rate_limiter() const { return *_rate_limiter; }

  // False when the credentials are both empty or the address is still the build's
  // placeholder under the reserved ".example" name: every lookup would then fail.
  bool is_configured() const;

  // Replaces the credentials, from any thread (the settings are read on the GUI thread); the
  // next lookup sends the new ones.
  void set_credentials(std::string client_id, std::string api_key);

  // The service path of one tax code; the code stays a single path segment.
  static std::string taxpayer_path(const std::string& tax_code);

 private:
  Headers _headers() const;
  void _raise_for_status(const HttpResponse& response) const;

  std::string _base_url;
  double _timeout_seconds;
  mutable std::mutex _credentials_mutex;
  std::string _client_id;  // guarded by _credentials_mutex
  std::string _api_key;    // guarded by _credentials_mutex
  LazyNetworkManager _client;
  std::shared_ptr<RateLimiter> _rate_limiter;
};

}  // namespace pharnel
