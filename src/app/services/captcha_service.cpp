/*
 * Requests a captcha with the base headers and reads the portal's answer into a CaptchaResponse
 * for the caller.
 */
#include "app/services/captcha_service.h"

#include "config.h"

namespace pharnel {

QCoro::Task<CaptchaResponse> CaptchaService::get_captcha() {
  const Headers headers = base_headers();  // named: see AuthService::authenticate
  const HttpResponse response = co_await _http_client.get(CAPTCHA_ENDPOINT, headers);
  co_return response.record(&CaptchaResponse::from_json);
}

}  // namespace pharnel
