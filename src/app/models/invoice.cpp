#include "app/models/invoice.h"

#include <cerrno>
#include <cstdlib>

#include "config.h"

namespace pharnel {
namespace {

// Whole decimal number with optional blanks around it and a sign.
std::optional<long long> read_whole_number(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  const std::string core = text.substr(first, last - first + 1);
  std::size_t digits_from = (core[0] == '+' || core[0] == '-') ? 1 : 0;
  if (digits_from == core.size()) return std::nullopt;
  for (std::size_t i = digits_from; i < core.size(); ++i) {
    if (core[i] < '0' || core[i] > '9') return std::nullopt;
  }
  errno = 0;
  const long long value = std::strtoll(core.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

bool non_empty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::string to_string(InvoiceType type) { return type == InvoiceType::SOLD ? "sold" : "purchase"; }

std::string _code_label(const std::optional<StatusCode>& raw, const std::map<long long, std::string>& labels) {
  if (!raw) return "";
  std::optional<long long> code;
  if (const auto* number = std::get_if<long long>(&*raw)) {
    code = *number;
  } else {
    code = read_whole_number(std::get<std::string>(*raw));
    if (!code) return std::get<std::string>(*raw);
  }
  const auto label = labels.find(*code);
  return label != labels.end() ? label->second : std::to_string(*code);
}

std::string Invoice::ttxly_label() const { return _code_label(ttxly, TTXLY_LABELS); }

std::string Invoice::tthai_label() const { return _code_label(tthai, TTHAI_LABELS); }

std::optional<std::string> Invoice::payment_method_label() const {
  return non_empty(thtttoan) ? thtttoan : htttoan;
}

std::optional<std::string> Invoice::buyer_name_label() const { return non_empty(nmten) ? nmten : nmtnmua; }

}  // namespace pharnel
