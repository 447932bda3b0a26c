/*
 * Turns invoices into exact sums, either all together, converted into đồng, or kept apart per
 * currency. Each path first reduces an invoice to a small record of cents, trimmed currency and
 * left-out flag, and then adds that record to running sums. Removal mirrors addition, so it needs
 * the same amounts and the same status setting that were used when adding.
 */
#include "app/models/invoice_totals.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/models/invoice_figures.h"
#include "app/utils/safe_text.h"

namespace pharnel {
namespace {

// Longer codes are not currencies; cut, they still tell one invoice's currency from another's.
constexpr std::size_t _MAX_SHOWN_CURRENCY_CHARS = 12;

bool _is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool _is_dong(std::string_view code) {
  // The length is checked first, so the indexing stays in range; the casts are needed because
  // toupper is undefined for negative char values.
  return code.empty() || (code.size() == 3 && std::toupper(static_cast<unsigned char>(code[0])) == 'V' &&
                          std::toupper(static_cast<unsigned char>(code[1])) == 'N' &&
                          std::toupper(static_cast<unsigned char>(code[2])) == 'D');
}

}  // namespace

// The result points into the invoice's own text. " usd " gives "usd" with its case kept, while "
// vnd " or blanks alone give an empty view.
std::string_view foreign_currency(const Invoice& invoice) {
  if (!invoice.dvtte) return {};
  std::string_view code = *invoice.dvtte;
  while (!code.empty() && _is_blank(code.front())) code.remove_prefix(1);
  while (!code.empty() && _is_blank(code.back())) code.remove_suffix(1);
  return _is_dong(code) ? std::string_view{} : code;
}

std::string shown_currency(std::string_view code) {
  return escaped_for_log(code, _MAX_SHOWN_CURRENCY_CHARS);
}

InvoiceAmounts amounts_of(const Invoice& invoice) {
  return {to_cents(invoice.tgtcthue), to_cents(invoice.tgtthue), to_cents(invoice.tgtttbso),
          foreign_currency(invoice), left_out_of_totals(invoice) != LeftOut::NONE};
}

void InvoiceTotals::add(const InvoiceAmounts& amounts) {
  before_tax.add(amounts.before_tax);
  tax.add(amounts.tax);
  to_pay.add(amounts.to_pay);
  ++count;
}

void InvoiceTotals::remove(const InvoiceAmounts& amounts) {
  before_tax.remove(amounts.before_tax);
  tax.remove(amounts.tax);
  to_pay.remove(amounts.to_pay);
  --count;
}

InvoiceTotals total_of(const InvoiceList& invoices) {
  InvoiceTotals totals;
  for (const auto& invoice : invoices) totals.add(*invoice);
  return totals;
}

namespace {

long long _in_dong(long long cents, double rate) {
  // Rounds to whole đồng, halves away from zero, and returns cents: 1234 cents at 25430.5 is
  // 313812.37 đồng, so 31381200. Clamping comes before the cast, which is undefined for values out
  // of range.
  const long double dong = std::round(static_cast<long double>(cents) * rate / 100.0L) * 100.0L;
  const auto bound = static_cast<long double>(MAX_AMOUNT_CENTS);
  return static_cast<long long>(std::clamp(dong, -bound, bound));
}

}  // namespace

DongTotals totals_in_dong(const InvoiceList& invoices) {
  DongTotals result;
  for (const auto& invoice : invoices) {
    InvoiceAmounts amounts = amounts_of(*invoice);
    if (!amounts.currency.empty()) {
      const double rate = invoice->tgia.value_or(0);
      // An absent rate has become 0 and stops here too; NaN needs the finite test because it
      // compares false with 0.
      if (!std::isfinite(rate) || rate <= 0) {
        result.without_rate.push_back(invoice);
        continue;
      }
      amounts.before_tax = _in_dong(amounts.before_tax, rate);
      amounts.tax = _in_dong(amounts.tax, rate);
      amounts.to_pay = _in_dong(amounts.to_pay, rate);
    }
    result.totals.add(amounts);
  }
  return result;
}

void TotalsByCurrency::add(const InvoiceAmounts& amounts) {
  ++count;
  // Must be decided as in remove, so every_status may not change while invoices are held.
  if (amounts.left_out && !every_status) {
    ++left_out;
    return;
  }
  if (amounts.currency.empty()) {
    dong.add(amounts);
  } else {
    auto found = foreign.find(amounts.currency);
    // The key is copied into a string, since the view lasts only as long as its invoice. Codes
    // match by exact case, so "usd" and "USD" get separate sums.
    if (found == foreign.end()) found = foreign.emplace(std::string(amounts.currency), InvoiceTotals{}).first;
    found->second.add(amounts);
  }
}

void TotalsByCurrency::remove(const InvoiceAmounts& amounts) {
  --count;
  if (amounts.left_out && !every_status) {
    --left_out;
    return;
  }
  if (amounts.currency.empty()) {
    dong.remove(amounts);
  } else if (const auto found = foreign.find(amounts.currency); found != foreign.end()) {
    found->second.remove(amounts);
  }
}

bool TotalsByCurrency::has_foreign() const {
  // Tests counts because remove leaves emptied entries in the map.
  return std::any_of(foreign.begin(), foreign.end(),
                     [](const auto& entry) { return entry.second.count != 0; });
}

TotalsByCurrency totals_by_currency(const InvoiceList& invoices, bool every_status) {
  TotalsByCurrency totals;
  totals.every_status = every_status;
  for (const auto& invoice : invoices) totals.add(amounts_of(*invoice));
  return totals;
}

}  // namespace pharnel
