#pragma once
// One answer of the taxpayer-status service.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace pharnel {

struct TaxPayerStatus {
  std::optional<std::string> orgType;
  std::optional<std::string> taxID;
  std::optional<std::string> name;
  std::optional<std::string> address;
  std::optional<std::string> taxDepartment;
  std::optional<std::string> status;
  std::optional<std::string> updatedAt;
  nlohmann::ordered_json extra = nlohmann::ordered_json::object();  // members the record does not declare

  // True unless `status` is exactly one of XINVOICE_ACTIVE_STATUSES.
  bool is_risky() const;

  // Missing and null members stay absent. Throws ValueError, naming every failing member,
  // when `json` is not an object or a declared member holds anything but text or null.
  static TaxPayerStatus from_json(const nlohmann::ordered_json& json);
};

}  // namespace pharnel
