#pragma once
// The figures an accountant files, as opposed to the portal's raw sums: which invoices count by
// their status, the VAT of a period per tax rate as the monthly return takes it, and the cash
// purchases whose input VAT may not be deductible.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/invoice.h"
#include "app/utils/money.h"

namespace pharnel {

// Why an invoice no longer counts in a total. A replaced invoice lives on in its replacement
// and a cancelled one never took effect; an adjustment invoice counts with its own amounts
// (negative when it lowers the original) and the adjusted original keeps counting.
enum class LeftOut { NONE, REPLACED, CANCELLED };
LeftOut left_out_of_totals(const Invoice& invoice);
// "đã bị thay thế", "đã bị hủy"; empty for NONE.
std::string_view left_out_reason(LeftOut reason);

// The rate groups of the VAT summary, in the order of the sales section of the return:
// not subject, 0%, 5%, 8% (through the tax-reduction appendix), 10%, not declared, other.
enum class VatRate { KCT, ZERO, FIVE, EIGHT, TEN, KKKNT, OTHER };
inline constexpr std::size_t VAT_RATE_COUNT = 7;
// "KCT", "0%", "5%", "8%", "10%", "KKKNT", "Khác".
std::string_view vat_rate_name(VatRate rate);
// The row of a group as an accountant reads it: "Thuế suất 10%", "Không chịu thuế (KCT)"...
std::string_view vat_rate_label(VatRate rate);
// Where a group's sales go on the monthly return (01/GTGT): "[32], [33]" for 10%; 8% through
// the tax-reduction appendix. Purchases feed only the two totals, so they have none.
std::string_view vat_return_line(VatRate rate, InvoiceType type);
// The group of a "tsuat" text as the portal writes it ("10%", " 8% ", "KCT"); any other text is OTHER.
VatRate vat_rate_of(std::string_view tsuat);

// The rate of an invoice without rate entries, from its totals: tax ÷ amount × 100 rounded to
// the nearest whole number (halves to even) when that gives 0, 5, 8 or 10; none when the
// amount is absent or zero, the tax absent, or the rate another.
std::optional<int> rate_from_totals(const Invoice& invoice);

// One invoice's part in the VAT summary, in whole cents of đồng: per rate group, the amount
// before tax and the VAT of its rate entries (same-group entries added), or of its totals when
// it has none.
struct InvoiceVat {
  LeftOut left_out = LeftOut::NONE;
  // In another currency without an exchange rate: listed apart, never converted on a guess.
  bool unconverted = false;
  bool from_totals = false;  // no rate entries: the totals, the rate derived from them
  std::array<bool, VAT_RATE_COUNT> has{};
  std::array<long long, VAT_RATE_COUNT> before_tax{};
  std::array<long long, VAT_RATE_COUNT> vat{};

  bool counts() const { return left_out == LeftOut::NONE && !unconverted; }
};
// With `every_status`, replaced and cancelled invoices count as the portal lists them.
InvoiceVat vat_of(const Invoice& invoice, bool every_status = false);

struct VatRateRow {
  long long invoices = 0;  // invoices with an entry in this group
  CentsSum before_tax;
  CentsSum vat;
};

struct VatSummary {
  std::array<VatRateRow, VAT_RATE_COUNT> rows;  // by VatRate
  // Over every counted invoice: for purchases, the value of goods and services bought and the
  // input VAT of the return.
  CentsSum before_tax;
  CentsSum vat;
  long long counted = 0;
  long long left_out = 0;     // replaced or cancelled
  long long unconverted = 0;  // another currency without an exchange rate

  const VatRateRow& row(VatRate rate) const { return rows[static_cast<std::size_t>(rate)]; }
  void add(const InvoiceVat& part);
};
VatSummary summarize_vat(const InvoiceList& invoices, bool every_status = false);

// Whether the payment method says cash: "TM" or "Tiền mặt", in any case, with or without
// diacritics. "TM/CK" leaves the choice open and is not cash.
bool paid_in_cash(const Invoice& invoice);
// Which purchases paid in cash reach `threshold_dong` (VAT included, in đồng at the invoice's
// exchange rate) together with the seller's other cash invoices of the same day: one flag per
// invoice, in order. Replaced and cancelled invoices never count.
std::vector<bool> cash_purchases_to_review(const InvoiceList& invoices, long long threshold_dong);

}  // namespace pharnel
