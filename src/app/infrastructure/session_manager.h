#pragma once
// Owner of the one portal client and of the in-memory login token.

#include <QCoroTask>
#include <memory>
#include <optional>
#include <string>

#include "app/infrastructure/http_client.h"
#include "app/models/auth_models.h"

namespace pharnel {

class SessionManager {
 public:
  SessionManager();
  explicit SessionManager(std::unique_ptr<HttpClient> http_client);

  HttpClient& http_client() { return *_http_client; }

  // The base headers while no one is signed in, else the bearer headers with a fresh
  // request-id. Called on the background loop only.
  Headers get_auth_headers() const;

 private:
  std::unique_ptr<HttpClient> _http_client;
  std::optional<AuthSession> _session;  // written and read on the background loop only
};

}  // namespace pharnel
