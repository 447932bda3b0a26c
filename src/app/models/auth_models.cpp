/*
 * Reads the portal's captcha and login answers into records and writes the login request as JSON.
 * Both readers refuse anything but a JSON object, then look members up by name and throw
 * ValueError when what they need is missing, so a caller gets a complete record or none.
 */
#include "app/models/auth_models.h"

#include <array>
#include <optional>

#include "app/utils/errors.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

// Empty text passes; only a missing member or one of another type is refused.
std::string required_text(const nlohmann::ordered_json& json, const char* field) {
  const auto member = json.find(field);
  if (member == json.end() || !member->is_string()) {
    throw ValueError(std::string("Captcha response field '") + field + "' is missing or is not text.");
  }
  return member->get<std::string>();
}

// Longer is not a reason a person wrote; cut, it still says what went wrong.
constexpr std::size_t _MAX_REASON_CHARS = 300;

// The portal's own reason for refusing a login, as its answer gives it: a non-blank text
// member "message".
std::optional<std::string> _refusal_reason(const nlohmann::ordered_json& response) {
  const auto member = response.find("message");
  if (member == response.end() || !member->is_string()) return std::nullopt;
  const std::string reason = escaped_for_log(member->get_ref<const std::string&>(), _MAX_REASON_CHARS);
  if (reason.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return reason;
}

}  // namespace

CaptchaResponse CaptchaResponse::from_json(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw ValueError("Captcha response is not a JSON object.");
  // Braces evaluate left to right, so an answer lacking both members is reported for "key".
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
  // The order is the precedence, and an empty or non-text candidate is passed over: {"token": "",
  // "jwt": "abc"} gives "abc".
  static const std::array<const char*, 4> candidates = {"token", "access_token", "jwt", "accessToken"};
  for (const char* name : candidates) {
    const auto member = response.find(name);
    if (member != response.end() && member->is_string() && !member->get_ref<const std::string&>().empty()) {
      // The whole answer is kept beside the token, so raw_response holds the token as well.
      return AuthSession{member->get<std::string>(), response};
    }
  }
  // Reached only without a token; a "message" that comes along with one is ignored.
  if (auto reason = _refusal_reason(response)) throw ValueError(*reason);
  throw ValueError("Login response did not contain a recognizable token field.");
}

}  // namespace pharnel
