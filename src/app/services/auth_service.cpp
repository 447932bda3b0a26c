#include "app/services/auth_service.h"

#include "app/infrastructure/logger.h"
#include "config.h"

namespace pharnel {

QCoro::Task<AuthSession> AuthService::authenticate(std::string username, std::string password,
                                                   std::string captcha_key, std::string captcha_value) {
  static const Logger log = get_logger("app.services.auth_service");
  const LoginRequest request{std::move(captcha_key), std::move(captcha_value), std::move(username),
                             std::move(password)};
  log.info("Authenticating user (credentials redacted)");
  // Always the plain headers: a login never carries an earlier session's token.
  // Named arguments: g++ 12 may destroy temporaries of a co_await expression twice.
  const Headers headers = base_headers();
  const nlohmann::ordered_json body = request.to_json();
  const HttpResponse response = co_await _http_client.post(LOGIN_ENDPOINT, headers, body);
  co_return AuthSession::from_response(response.json());
}

}  // namespace pharnel
