/*
 * Owns the portal client and picks the request headers by whether a session is held at the moment
 * of the call.
 */
#include "app/infrastructure/session_manager.h"

namespace pharnel {

SessionManager::SessionManager() : SessionManager(std::make_unique<HttpClient>()) {}

SessionManager::SessionManager(std::unique_ptr<HttpClient> http_client) : _http_client(std::move(http_client)) {}

Headers SessionManager::get_auth_headers() const {
  return _session ? authenticated_headers(_session->token) : base_headers();
}

}  // namespace pharnel
