#pragma once
// The login call. Credentials travel only in the request body, which is never logged.

#include <QCoroTask>
#include <string>

#include "app/infrastructure/http_client.h"
#include "app/models/auth_models.h"

namespace pharnel {

class AuthService {
 public:
  explicit AuthService(HttpClient& http_client) : _http_client(http_client) {}

  QCoro::Task<AuthSession> authenticate(std::string username, std::string password, std::string captcha_key,
                                        std::string captcha_value);

 private:
  HttpClient& _http_client;
};

}  // namespace pharnel
