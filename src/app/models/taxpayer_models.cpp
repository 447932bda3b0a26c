/*
 * Reads one service answer into a TaxPayerStatus by looking up each JSON member in a table of
 * names and field pointers. Known members go through read_text(), unknown ones are kept in extra,
 * and failures are thrown together at the end.
 */
#include "app/models/taxpayer_models.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app/models/record_reading.h"
#include "config.h"

namespace pharnel {

bool TaxPayerStatus::is_risky() const {
  // An absent status counts as risky, and testing for it first keeps *status from being read when
  // empty.
  return !status || !XINVOICE_ACTIVE_STATUSES.count(*status);
}

TaxPayerStatus TaxPayerStatus::from_json(const nlohmann::ordered_json& json) {
  static const std::vector<std::pair<std::string_view, std::optional<std::string> TaxPayerStatus::*>> fields =
      {
          {"orgType", &TaxPayerStatus::orgType},
          {"taxID", &TaxPayerStatus::taxID},
          {"name", &TaxPayerStatus::name},
          {"address", &TaxPayerStatus::address},
          {"taxDepartment", &TaxPayerStatus::taxDepartment},
          {"status", &TaxPayerStatus::status},
          {"updatedAt", &TaxPayerStatus::updatedAt},
      };
  TaxPayerStatus record;
  ReadProblems problems;
  if (!json.is_object()) {
    problems.add(ReadSite{}, expected("an object", json));
    // Always throws here, as a problem was just added, so the loop below sees only objects.
    problems.raise_if_any("TaxPayerStatus");
  }
  for (const auto& [key, value] : json.items()) {
    // A reference under its own name: clang before 16 cannot capture structured bindings.
    const auto field =
        std::find_if(fields.begin(), fields.end(), [&name = key](const auto& f) { return f.first == name; });
    if (field == fields.end()) {
      // Kept as it came, with no type check.
      record.extra[key] = value;
    } else {
      read_text(record.*(field->second), value, ReadSite{nullptr, field->first}, problems);
    }
  }
  problems.raise_if_any("TaxPayerStatus");
  return record;
}

}  // namespace pharnel
