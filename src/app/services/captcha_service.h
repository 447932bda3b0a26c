#pragma once
// Fetches a captcha from the portal.

#include <QCoroTask>

#include "app/infrastructure/http_client.h"
#include "app/models/auth_models.h"

namespace pharnel {

class CaptchaService {
 public:
  explicit CaptchaService(HttpClient& http_client) : _http_client(http_client) {}

  QCoro::Task<CaptchaResponse> get_captcha();

 private:
  HttpClient& _http_client;
};

}  // namespace pharnel
