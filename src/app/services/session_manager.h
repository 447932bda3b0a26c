#pragma once
// Owner of a company's portal client and of its in-memory login token.

#include <QCoroTask>
#include <memory>
#include <optional>
#include <string>

#include "app/infrastructure/http_client.h"
#include "app/models/auth_models.h"

namespace pharnel {

// Each company signed in has a manager of its own: its own client (so its own connections and
// cookies) and its own token. The default client paces through the program's one portal clock.
class SessionManager {
 public:
  SessionManager();
  explicit SessionManager(std::unique_ptr<HttpClient> http_client);

  HttpClient& http_client() { return *_http_client; }

  // Task on the background loop: logs in and keeps the session; a failure leaves the
  // current session as it was.
  QCoro::Task<AuthSession> login(std::string username, std::string password, std::string captcha_key,
                                 std::string captcha_value);

  // Base headers before a login, bearer headers (fresh request-id) after. Loop thread only.
  Headers get_auth_headers() const;

  // The tax code (the user name) of the company signed in, absent before a login. Loop thread only.
  std::optional<std::string> company_tax_code() const;

 private:
  std::unique_ptr<HttpClient> _http_client;
  std::optional<AuthSession> _session;           // written and read on the background loop only
  std::optional<std::string> _company_tax_code;  // of _session
};

}  // namespace pharnel
