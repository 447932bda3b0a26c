#pragma once
// Records of the captcha and login exchange.

#include <nlohmann/json.hpp>
#include <string>

namespace pharnel {

struct CaptchaResponse {
  std::string key;
  std::string content;  // SVG markup or Base64 raster data
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();

  // Throws ValueError naming the field when "key" or "content" is missing or not text.
  static CaptchaResponse from_json(const nlohmann::ordered_json& json);
};

struct LoginRequest {
  std::string ckey;
  std::string cvalue;
  std::string username;
  std::string password;

  nlohmann::ordered_json to_json() const;
};

struct AuthSession {
  std::string token;
  nlohmann::ordered_json raw_response = nlohmann::ordered_json::object();

  // Without a token, throws ValueError with the portal's own reason when the answer gives one
  // (its text "message", made one safe line), else "Login response did not contain a
  // recognizable token field."
  static AuthSession from_response(const nlohmann::ordered_json& response);
};

}  // namespace pharnel
