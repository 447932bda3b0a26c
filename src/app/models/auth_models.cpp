#include "app/models/auth_models.h"

#include <array>

#include "app/utils/errors.h"

namespace pharnel {
namespace {

std::string required_text(const nlohmann::ordered_json& json, const char* field) {
  const auto member = json.find(field);
  if (member == json.end() || !member->is_string()) {
    throw ValueError(std::string("Captcha response field '") + field + "' is missing or is not text.");
  }
  return member->get<std::string>();
}

}  // namespace

CaptchaResponse CaptchaResponse::from_json(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw ValueError("Captcha response is not a JSON object.");
  CaptchaResponse captcha{required_text(json, "key"), required_text(json, "content")};
  for (const auto& [name, value] : json.items()) {
    if (name != "key" && name != "content") captcha.extra[name] = value;
  }
  return captcha;
}

nlohmann::ordered_json LoginRequest::to_json() const {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["ckey"] = ckey;
  body["cvalue"] = cvalue;
  body["username"] = username;
  body["password"] = password;
  return body;
}

AuthSession AuthSession::from_response(const nlohmann::ordered_json& response) {
  if (!response.is_object()) throw ValueError("Login response is not a JSON object.");
  static const std::array<const char*, 4> candidates = {"token", "access_token", "jwt", "accessToken"};
  for (const char* name : candidates) {
    const auto member = response.find(name);
    if (member != response.end() && member->is_string() && !member->get_ref<const std::string&>().empty()) {
      return AuthSession{member->get<std::string>(), response};
    }
  }
  throw ValueError("Login response did not contain a recognizable token field.");
}

}  // namespace pharnel
