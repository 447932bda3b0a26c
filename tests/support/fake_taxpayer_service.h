#pragma once
// An imitation of the taxpayer-status service on a FakeHttpServer: known codes answer
// their record, unknown codes 404; per-code scripts give throttling, faults, odd bodies
// and stalls for a number of attempts; credentials and delays apply to every answer.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_http_server.h"

namespace pharnel::testing {

class FakeTaxpayerService {
 public:
  FakeTaxpayerService();
  FakeTaxpayerService(const FakeTaxpayerService&) = delete;
  FakeTaxpayerService& operator=(const FakeTaxpayerService&) = delete;

  std::string base_url() const { return server_.base_url(); }
  FakeHttpServer& server() { return server_; }

  // The record the service answers for a known code, with one member it does not declare.
  static std::string record_json(const std::string& tax_code, const std::string& status);

  void add_taxpayer(const std::string& tax_code, const std::string& status);
  // The next `times` lookups of `tax_code` get `response` (after any delay set below);
  // later ones get the code's usual answer.
  void script(const std::string& tax_code, FakeResponse response, int times = 1);
  // Every lookup of `tax_code` that no script answers gets `response`, for as long as the
  // service runs: a code the service always fails on.
  void answer_always(const std::string& tax_code, FakeResponse response);
  // Requests without exactly these "client-id" and "api-key" values get `refusal`.
  void require_credentials(const std::string& client_id, const std::string& api_key, int refusal = 401);
  // Every answer is sent this long after its request arrived.
  void set_delay(double seconds);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  int max_in_flight() const { return server_.max_in_flight(); }
  // The decoded tax code of each lookup, in arrival order (requests off the lookup path
  // give an empty entry).
  std::vector<std::string> looked_up_codes() const;
  int lookups_of(const std::string& tax_code) const;

  // The tax code in a request target, when it is one segment below the lookup endpoint.
  static std::optional<std::string> code_of(const RecordedRequest& request);

 private:
  FakeResponse answer(const RecordedRequest& request);

  FakeHttpServer server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> statuses_;
  std::map<std::string, std::vector<FakeResponse>> scripts_;
  std::map<std::string, FakeResponse> standing_answers_;
  std::optional<std::pair<std::string, std::string>> credentials_;
  int refusal_ = 401;
  double delay_seconds_ = 0;
};

}  // namespace pharnel::testing
