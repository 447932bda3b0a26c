#include "support/fake_taxpayer_service.h"

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "config.h"

namespace pharnel::testing {

FakeTaxpayerService::FakeTaxpayerService() {
  server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
}

std::string FakeTaxpayerService::record_json(const std::string& tax_code, const std::string& status) {
  nlohmann::ordered_json record = {
      {"orgType", "Doanh nghiệp"},
      {"taxID", tax_code},
      {"name", "CÔNG TY TNHH " + tax_code},
      {"address", "12 Lê Lợi, Quận 1, TP Hồ Chí Minh"},
      {"taxDepartment", "Cục Thuế TP Hồ Chí Minh"},
      {"status", status},
      {"updatedAt", "2026-11-30T08:00:00Z"},
      {"registeredAt", "2015-03-02"},
  };
  return record.dump();
}

void FakeTaxpayerService::add_taxpayer(const std::string& tax_code, const std::string& status) {
  std::lock_guard lock(mutex_);
  statuses_[tax_code] = status;
}

void FakeTaxpayerService::script(const std::string& tax_code, FakeResponse response, int times) {
  std::lock_guard lock(mutex_);
  auto& queue = scripts_[tax_code];
  for (int i = 0; i < times; ++i) queue.push_back(response);
}

void FakeTaxpayerService::answer_always(const std::string& tax_code, FakeResponse response) {
  std::lock_guard lock(mutex_);
  standing_answers_[tax_code] = std::move(response);
}

void FakeTaxpayerService::require_credentials(const std::string& client_id, const std::string& api_key,
                                              int refusal) {
  std::lock_guard lock(mutex_);
  credentials_ = {client_id, api_key};
  refusal_ = refusal;
}

void FakeTaxpayerService::set_delay(double seconds) {
  std::lock_guard lock(mutex_);
  delay_seconds_ = seconds;
}

std::optional<std::string> FakeTaxpayerService::code_of(const RecordedRequest& request) {
  const std::string prefix = XINVOICE_TAXPAYER_ENDPOINT + "/";
  if (request.method != "GET" || !request.path.starts_with(prefix)) return std::nullopt;
  const std::string segment = request.path.substr(prefix.size());
  if (segment.empty() || segment.find('/') != std::string::npos) return std::nullopt;
  return QByteArray::fromPercentEncoding(QByteArray::fromStdString(segment)).toStdString();
}

std::vector<std::string> FakeTaxpayerService::looked_up_codes() const {
  std::vector<std::string> codes;
  for (const auto& request : server_.requests()) codes.push_back(code_of(request).value_or(""));
  return codes;
}

int FakeTaxpayerService::lookups_of(const std::string& tax_code) const {
  int count = 0;
  for (const auto& code : looked_up_codes()) count += code == tax_code;
  return count;
}

FakeResponse FakeTaxpayerService::answer(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  FakeResponse response = [&] {
    const auto code = code_of(request);
    if (!code) return FakeResponse::json(R"({"error":"no such route"})", 404);
    if (credentials_ && (request.header("client-id") != credentials_->first ||
                         request.header("api-key") != credentials_->second)) {
      return FakeResponse::json(R"({"error":"invalid credentials"})", refusal_);
    }
    auto scripted = scripts_.find(*code);
    if (scripted != scripts_.end() && !scripted->second.empty()) {
      FakeResponse next = scripted->second.front();
      scripted->second.erase(scripted->second.begin());
      return next;
    }
    const auto standing = standing_answers_.find(*code);
    if (standing != standing_answers_.end()) return standing->second;
    const auto known = statuses_.find(*code);
    if (known == statuses_.end()) return FakeResponse::json(R"({"error":"tax code not found"})", 404);
    return FakeResponse::json(record_json(*code, known->second));
  }();
  response.delay_seconds += delay_seconds_;
  return response;
}

}  // namespace pharnel::testing
