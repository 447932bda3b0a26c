#include "app/models/taxpayer_models.h"

#include <utility>
#include <vector>

#include "app/infrastructure/errors.h"
#include "config.h"

namespace pharnel {

bool TaxPayerStatus::is_risky() const {
  return !status || !XINVOICE_ACTIVE_STATUSES.count(*status);
}

TaxPayerStatus TaxPayerStatus::from_json(const nlohmann::ordered_json& json) {
  if (!json.is_object()) {
    throw ValueError(std::string("TaxPayerStatus: expected a JSON object, got ") + json.type_name());
  }
  TaxPayerStatus record;
  const std::vector<std::pair<const char*, std::optional<std::string>*>> fields = {
      {"orgType", &record.orgType},
      {"taxID", &record.taxID},
      {"name", &record.name},
      {"address", &record.address},
      {"taxDepartment", &record.taxDepartment},
      {"status", &record.status},
      {"updatedAt", &record.updatedAt},
  };
  std::string failures;
  for (const auto& [key, value] : json.items()) {
    auto field = fields.begin();
    while (field != fields.end() && key != field->first) ++field;
    if (field == fields.end()) {
      record.extra[key] = value;
    } else if (value.is_string()) {
      *field->second = value.get<std::string>();
    } else if (!value.is_null()) {
      failures += "; " + key + ": expected text or null, got " + value.type_name();
    }
  }
  if (!failures.empty()) throw ValueError("TaxPayerStatus: " + failures.substr(2));
  return record;
}

}  // namespace pharnel
