#pragma once
// One HTTP exchange over a QNetworkAccessManager of the background loop, with transport
// failures sorted into the classes that decide about retries.

#include <QCoroTask>
#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/infrastructure/logger.h"
#include "app/utils/cancel_token.h"
#include "app/utils/errors.h"
#include "config.h"

class QNetworkAccessManager;

namespace pharnel {

// Query parameters in the order given; an absent value is sent as "name=".
using QueryParams = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  QUrl url;
  Headers headers;
  std::optional<std::string> body;  // sent as application/json
  double timeout_seconds = 30.0;    // for each phase: connecting, sending, each wait for data
  long long max_response_bytes = MAX_RESPONSE_BYTES;  // a longer body fails the exchange
  CancelToken cancel;                                 // once set, no further attempt of this request starts
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
  std::string host;  // of the server that answered, for messages

  // The body read as JSON. A body that is not JSON, holds a number out of range or nests
  // deeper than MAX_JSON_DEPTH fails with UnexpectedAnswerError, which names the host and
  // the status; the reader's own text goes to the log.
  nlohmann::ordered_json json() const;
  // The same, with the reader's callback (see parse_bounded_json): what it refuses is left
  // out of the result.
  nlohmann::ordered_json json(const nlohmann::ordered_json::parser_callback_t& callback) const;

  // The answer read into a record by `read`, given the JSON body (a record type's from_json)
  // or the answer itself. A record that does not read (a member missing or of the wrong kind)
  // fails with UnexpectedAnswerError in Vietnamese; which member and why goes to the log only.
  template <typename Read>
  auto record(Read read) const {
    try {
      if constexpr (std::is_invocable_v<Read, const HttpResponse&>) {
        return read(*this);
      } else {
        return read(json());
      }
    } catch (const UnexpectedAnswerError&) {
      throw;
    } catch (const ValueError& error) {
      _refuse_record(error);
    }
  }

 private:
  [[noreturn]] void _refuse_record(const ValueError& error) const;
};

// base + path, with the query fully percent-encoded as UTF-8 (no parameters, no "?").
QUrl build_url(const std::string& base_url, const std::string& path, const QueryParams& params = {});

// A manager for the current thread: in-memory cookies, certificate checks left on.
std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> make_network_manager();

// The manager of one HTTP client, made on first use so that it belongs to the thread that
// sends (the background loop), whichever thread created the client.
class LazyNetworkManager {
 public:
  QNetworkAccessManager& get();
  void reset() { manager_.reset(); }

 private:
  std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> manager_{
      nullptr, [](QNetworkAccessManager*) {}};
};

// Sends one request and returns whatever HTTP answer came back, redirects included (they
// are not followed). Throws TransportError when no complete answer arrived, when the body
// could not be decoded, or as soon as the body is known to exceed max_response_bytes.
QCoro::Task<HttpResponse> http_exchange(QNetworkAccessManager& manager, HttpRequest request);

// Names and values as one line of log text, for headers that were already redacted.
std::string to_log_text(const Headers& headers);
std::string to_log_text(const QueryParams& params);

}  // namespace pharnel
