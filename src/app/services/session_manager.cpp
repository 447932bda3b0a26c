/*
 * Keeps a login's token and tax code together on one client: login fills both, and the header and
 * tax code getters read them back.
 */
#include "app/services/session_manager.h"

#include "app/services/auth_service.h"

namespace pharnel {

SessionManager::SessionManager()
    : SessionManager(std::make_unique<HttpClient>(BASE_URL, portal_rate_limiter())) {}

SessionManager::SessionManager(std::unique_ptr<HttpClient> http_client)
    : _http_client(std::move(http_client)) {}

QCoro::Task<AuthSession> SessionManager::login(std::string username, std::string password,
                                               std::string captcha_key, std::string captcha_value) {
  AuthService service(*_http_client);
  // Copied before the name is moved into authenticate, which would leave nothing dependable to
  // keep.
  std::string tax_code = username;
  AuthSession session = co_await service.authenticate(std::move(username), std::move(password),
                                                      std::move(captcha_key), std::move(captcha_value));
  // Reached only when authenticate did not throw; no suspension separates the two assignments, so
  // loop code never sees one without the other.
  _session = session;
  _company_tax_code = std::move(tax_code);
  co_return session;
}

Headers SessionManager::get_auth_headers() const {
  return _session ? authenticated_headers(_session->token) : base_headers();
}

std::optional<std::string> SessionManager::company_tax_code() const {
  return _company_tax_code;
}

}  // namespace pharnel
