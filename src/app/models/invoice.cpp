/*
 * Turns an invoice's raw status codes and paired text fields into what the user reads. The two
 * status labels share one lookup and differ only in their table; the other two prefer one field
 * and fall back to a second.
 */
#include "app/models/invoice.h"

#include "app/models/record_reading.h"
#include "config.h"

namespace pharnel {
namespace {

bool non_empty(const std::optional<std::string>& text) {
  return text && !text->empty();
}

}  // namespace

std::string to_string(InvoiceType type) {
  return type == InvoiceType::SOLD ? "sold" : "purchase";
}

std::string _code_label(const std::optional<StatusCode>& raw,
                        const std::map<long long, std::string>& labels) {
  if (!raw) return "";
  std::optional<long long> code;
  if (const auto* number = std::get_if<long long>(&*raw)) {
    code = *number;
  } else {
    // Text "4" and the number 4 thus reach the same label.
    code = read_whole_number(std::get<std::string>(*raw));
    if (!code) return std::get<std::string>(*raw);
  }
  const auto label = labels.find(*code);
  return label != labels.end() ? label->second : std::to_string(*code);
}

std::string Invoice::ttxly_label() const {
  return _code_label(ttxly, TTXLY_LABELS);
}

std::string Invoice::tthai_label() const {
  return _code_label(tthai, TTHAI_LABELS);
}

std::optional<std::string> Invoice::payment_method_label() const {
  // The fallback is returned as it is, even when absent or empty.
  return non_empty(thtttoan) ? thtttoan : htttoan;
}

std::optional<std::string> Invoice::buyer_name_label() const {
  return non_empty(nmten) ? nmten : nmtnmua;
}

}  // namespace pharnel
