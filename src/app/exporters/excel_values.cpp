/*
 * Turns an invoice's raw fields into the text and cell values that exporters show. Each function
 * works from its arguments alone and keeps no state, so call order does not matter. Missing input
 * gives an empty string or an empty cell value rather than an error; the tax-rate bucket falls
 * back to the last bucket instead. Cell values may hold a view into the source text, so the
 * invoice has to outlive them.
 */
#include "app/exporters/excel_values.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/models/invoice_figures.h"
#include "config.h"

namespace pharnel {

namespace {

constexpr std::string_view _BLANKS = " \t\n\r\f\v";

// Returns a view into the argument, not a copy; text of blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(_BLANKS);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(_BLANKS);
  return text.substr(first, last - first + 1);
}

// A decimal floating-point number with optional blanks around it; no words (inf, nan).
std::optional<double> read_decimal(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // from_chars rejects a leading "+", so it is dropped first; without the next check "+-5" would
  // then read as -5.
  if (body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && body.front() == '-') return std::nullopt;
  }
  // The first character after a minus must be a digit or a dot, which keeps out "inf" and "nan"
  // that from_chars would accept; "-.5" passes.
  const std::string_view digits = (!body.empty() && body.front() == '-') ? body.substr(1) : body;
  if (digits.empty() ||
      !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.')) {
    return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
  // The whole text must be consumed, so "12abc" and "1,5" are refused, as is a number out of
  // range.
  if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string _date_text(const std::optional<std::string>& raw) {
  const auto date = stamp_day(raw);
  return date ? format_date(*date) : std::string();
}

// Blanks, a sign and leading zeros go when the text converts: " +0012 " becomes 12. When it does
// not, as with "12.5" or "-", the caller gets the original value back, blanks included.
CellValue _to_int(const CellValue& value) {
  std::string_view text;
  if (const auto* view = std::get_if<std::string_view>(&value)) {
    text = *view;
  } else if (const auto* owned = std::get_if<std::string>(&value)) {
    text = *owned;
  } else {
    return value;
  }
  const std::string_view core = trim(text);
  std::string_view digits = core;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return value;
  }
  // from_chars takes no "+"; a number beyond 64 bits stays text rather than losing digits.
  const std::string_view signed_digits = core.front() == '+' ? core.substr(1) : core;
  long long number = 0;
  const auto [end, error] =
      std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), number);
  if (error != std::errc() || end != signed_digits.data() + signed_digits.size()) return value;
  return number;
}

// Joins day, number and nbmst, as in "2024-03-05_17_X"; if one of the three is missing the name is
// empty, not partial.
std::string _invoice_file_name(const Invoice& invoice) {
  const auto date = issue_day(invoice);
  if (!date || !invoice.shdon || invoice.shdon->empty() || !invoice.nbmst || invoice.nbmst->empty())
    return "";
  char day[16];
  std::snprintf(day, sizeof day, "%04d-%02u-%02u", static_cast<int>(date->year()),
                static_cast<unsigned>(date->month()), static_cast<unsigned>(date->day()));
  return std::string(day) + "_" + *invoice.shdon + "_" + *invoice.nbmst;
}

std::string _check_result_label(const Invoice& invoice) {
  if (!invoice.mhdon || invoice.mhdon->empty()) return "";
  const std::string& code = *invoice.mhdon;
  // "M" followed by a digit, as in "M1", picks the first label; another non-empty code, such as
  // "MA", picks the second.
  const bool pos_code = code.size() >= 2 && code[0] == 'M' && code[1] >= '0' && code[1] <= '9';
  return std::string(pos_code ? _LABEL_POS_ACCEPTED : _LABEL_CODE_ISSUED);
}

std::string _tax_rate_bucket(const Invoice& invoice) {
  std::string other(_TAX_RATE_BUCKETS.back());
  if (invoice.thttltsuat && !invoice.thttltsuat->empty()) {
    const auto& first = invoice.thttltsuat->front();
    const auto member = first.find("tsuat");
    // Only text can name a bucket: every bucket name carries "%" or is "Khác".
    if (member == first.end() || !member->is_string()) return other;
    const std::string_view rate = trim(member->get_ref<const std::string&>());
    for (const auto bucket : _TAX_RATE_BUCKETS) {
      // The match is exact after trimming: "8%" finds its bucket, while "8.0%" or "7%" falls to
      // the last one.
      if (rate == bucket) return std::string(bucket);
    }
    return other;
  }
  const std::optional<int> rate = rate_from_totals(invoice);
  return rate ? std::to_string(*rate) + "%" : other;
}

// The first entry with the name decides, even when its data is null; later duplicates are not
// read. Numeric text becomes a number, so "1250.5" gives 1250.5, while "1.250,5" stays text.
CellValue _ttkhac(const std::optional<JsonObjects>& entries, std::string_view name) {
  if (!entries) return std::monostate{};
  for (const auto& entry : *entries) {
    const auto field = entry.find("ttruong");
    if (field == entry.end() || !field->is_string() || field->get_ref<const std::string&>() != name) continue;
    const auto data = entry.find("dlieu");
    if (data == entry.end() || data->is_null()) return std::monostate{};
    if (data->is_number()) return data->get<double>();
    if (data->is_string()) {
      const std::string& text = data->get_ref<const std::string&>();
      if (const auto number = read_decimal(text)) return *number;
      // This view points into the entry's own string and is valid only as long as `entries` is.
      return std::string_view(text);
    }
    // Booleans, arrays and objects become their JSON text, such as "true", held in a string of its
    // own.
    return data->dump();
  }
  return std::monostate{};
}

std::string _tchat_label(const InvoiceLineItem& line) {
  if (!line.tchat) return "";
  const auto label = TCHAT_LABELS.find(*line.tchat);
  // A code without a label is shown as its number, so it stays visible.
  return label != TCHAT_LABELS.end() ? label->second : std::to_string(*line.tchat);
}

std::string _google_lookup_hint(const Invoice& invoice) {
  if (!invoice.ngcnhat || invoice.ngcnhat->empty()) return "";
  return "Tra cứu hóa đơn điện tử " + *invoice.ngcnhat;
}

}  // namespace pharnel
