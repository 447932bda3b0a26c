/*
 * Works out the VAT figures of invoices in cents of đồng and marks the cash purchases to look at.
 * vat_of splits one invoice by rate, from its own rate entries or else from its totals, and
 * VatSummary::add gathers these parts, counting apart the invoices left out for their status or
 * lacking an exchange rate. The cash check sums per seller and day before it flags anything.
 * Amounts are converted and rounded one by one, then summed.
 */
#include "app/models/invoice_figures.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include "app/models/invoice_dates.h"
#include "app/models/invoice_totals.h"
#include "app/models/record_reading.h"
#include "app/utils/dates.h"
#include "app/utils/errors.h"
#include "app/utils/text_match.h"

namespace pharnel {
namespace {

constexpr long long _TTHAI_REPLACED = 4;
constexpr long long _TTHAI_CANCELLED = 6;

// Each position is a VatRate value: vat_rate_name indexes with it and vat_rate_of casts the index
// back, so the order must follow the enum and the catch-all must stay last.
constexpr std::array<std::string_view, VAT_RATE_COUNT> _RATE_NAMES = {"KCT", "0%",    "5%",  "8%",
                                                                      "10%", "KKKNT", "Khác"};

std::string_view _trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Brings both kinds of status code to a number, so that text "6" and the number 6 are treated
// alike.
std::optional<long long> _status_number(const std::optional<StatusCode>& raw) {
  if (!raw) return std::nullopt;
  if (const auto* number = std::get_if<long long>(&*raw)) return *number;
  return read_whole_number(std::get<std::string>(*raw));
}

// An entry's amount: a number, or text holding one; anything else counts as 0.
std::optional<double> _entry_amount(const nlohmann::ordered_json* member) {
  if (!member) return std::nullopt;
  if (member->is_number()) return member->get<double>();
  if (!member->is_string()) return std::nullopt;
  const std::string_view text = _trimmed(member->get_ref<const std::string&>());
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "1,000" stops at the comma and gives no amount rather than 1.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Cents of the invoice's currency in cents of đồng, rounded half away from zero.
long long _in_dong(long long cents, double rate) {
  if (rate == 1.0) return cents;  // đồng, most invoices: nothing to convert
  // For example, 1050 cents at a rate of 25000 become 26,250,000 cents of đồng. The limits below
  // are applied before the cast, because converting a floating value outside the range of long
  // long is undefined.
  const long double dong = std::round(static_cast<long double>(cents) * static_cast<long double>(rate));
  if (dong > static_cast<long double>(MAX_AMOUNT_CENTS)) return MAX_AMOUNT_CENTS;
  if (dong < -static_cast<long double>(MAX_AMOUNT_CENTS)) return -MAX_AMOUNT_CENTS;
  return static_cast<long long>(dong);
}

// The exchange rate into đồng: 1 for đồng, none for another currency without a usable rate.
std::optional<double> _rate_to_dong(const Invoice& invoice) {
  if (foreign_currency(invoice).empty()) return 1.0;
  // The finite test is needed beside the sign test, since NaN <= 0 is false and would let NaN
  // through.
  if (!invoice.tgia || !std::isfinite(*invoice.tgia) || *invoice.tgia <= 0) return std::nullopt;
  return *invoice.tgia;
}

}  // namespace

LeftOut left_out_of_totals(const Invoice& invoice) {
  const auto status = _status_number(invoice.tthai);
  // An absent or unreadable status equals neither code, so such an invoice stays in the totals.
  if (status == _TTHAI_REPLACED) return LeftOut::REPLACED;
  if (status == _TTHAI_CANCELLED) return LeftOut::CANCELLED;
  return LeftOut::NONE;
}

std::string_view left_out_reason(LeftOut reason) {
  switch (reason) {
    case LeftOut::REPLACED:
      return "đã bị thay thế";
    case LeftOut::CANCELLED:
      return "đã bị hủy";
    case LeftOut::NONE:
      break;
  }
  return {};
}

std::string_view vat_rate_name(VatRate rate) {
  return _RATE_NAMES[static_cast<std::size_t>(rate)];
}

std::string_view vat_rate_label(VatRate rate) {
  static constexpr std::array<std::string_view, VAT_RATE_COUNT> labels = {
      "Không chịu thuế (KCT)", "Thuế suất 0%",  "Thuế suất 5%",
      "Thuế suất 8%",          "Thuế suất 10%", "Không kê khai, tính nộp thuế (KKKNT)",
      "Khác (cần xem lại)"};
  return labels[static_cast<std::size_t>(rate)];
}

std::string_view vat_return_line(VatRate rate, InvoiceType type) {
  // Only sold invoices have a line here; purchases get empty text.
  if (type != InvoiceType::SOLD) return {};
  static constexpr std::array<std::string_view, VAT_RATE_COUNT> lines = {
      "[26]", "[29]", "[30], [31]", "Kê khai qua Phụ lục giảm thuế GTGT", "[32], [33]", "[32a]", ""};
  return lines[static_cast<std::size_t>(rate)];
}

VatRate vat_rate_of(std::string_view tsuat) {
  const std::string_view text = _trimmed(tsuat);
  // "Khác" names the group of what is left, never a rate of the portal's own.
  for (std::size_t i = 0; i + 1 < VAT_RATE_COUNT; ++i) {
    if (text == _RATE_NAMES[i]) return static_cast<VatRate>(i);
  }
  return VatRate::OTHER;
}

std::optional<int> rate_from_totals(const Invoice& invoice) {
  // A zero base would make the division below meaningless, so it gives no rate. With 1,000,000
  // before tax, a tax of 79,600 is 7.96 percent and reads as 8, while 70,000 gives 7, which is not
  // in the list and yields nothing.
  if (!invoice.tgtcthue || *invoice.tgtcthue == 0 || !invoice.tgtthue) return std::nullopt;
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  const double rate = std::nearbyint(*invoice.tgtthue / *invoice.tgtcthue * 100);
  for (const int whole : {0, 5, 8, 10}) {
    if (rate == whole) return whole;
  }
  return std::nullopt;
}

InvoiceVat vat_of(const Invoice& invoice, bool every_status) {
  InvoiceVat part;
  if (!every_status) part.left_out = left_out_of_totals(invoice);
  const std::optional<double> rate = _rate_to_dong(invoice);
  part.unconverted = !rate;
  // The lambda below dereferences rate, so no invoice without one may pass this point.
  if (!part.counts()) return part;
  auto add = [&](VatRate group, std::optional<double> before_tax, std::optional<double> vat) {
    const auto at = static_cast<std::size_t>(group);
    // Marks the group as present even when its amounts are 0, which is how VatSummary::add knows
    // to count the invoice in that row.
    part.has[at] = true;
    // Added rather than assigned, because several entries of one invoice can fall in the same
    // group.
    part.before_tax[at] += _in_dong(to_cents(before_tax), *rate);
    part.vat[at] += _in_dong(to_cents(vat), *rate);
  };
  if (invoice.thttltsuat && !invoice.thttltsuat->empty()) {
    for (const auto& entry : *invoice.thttltsuat) {
      // One walk over the entry's members: a summary of 100,000 invoices reads every entry.
      const nlohmann::ordered_json* tsuat = nullptr;
      const nlohmann::ordered_json* thtien = nullptr;
      const nlohmann::ordered_json* tthue = nullptr;
      if (entry.is_object()) {
        for (const auto& [name, value] : entry.items()) {
          if (name == "tsuat") tsuat = &value;
          if (name == "thtien") thtien = &value;
          if (name == "tthue") tthue = &value;
        }
      }
      // A missing or non-text rate goes to OTHER, and so does an entry that is not an object,
      // whose three pointers stay null.
      const VatRate group =
          tsuat && tsuat->is_string() ? vat_rate_of(tsuat->get_ref<const std::string&>()) : VatRate::OTHER;
      add(group, _entry_amount(thtien), _entry_amount(tthue));
    }
    return part;
  }
  part.from_totals = true;
  VatRate group = VatRate::OTHER;
  // The text built here must match a name in _RATE_NAMES: 8 becomes "8%" and finds its group, and
  // without a whole rate the totals stay in OTHER.
  if (const auto whole = rate_from_totals(invoice)) group = vat_rate_of(std::to_string(*whole) + "%");
  add(group, invoice.tgtcthue, invoice.tgtthue);
  return part;
}

void VatSummary::add(const InvoiceVat& part) {
  // Status is tested first, so an invoice that is both left out and unconverted is counted once,
  // as left out.
  if (part.left_out != LeftOut::NONE) {
    ++left_out;
    return;
  }
  if (part.unconverted) {
    ++unconverted;
    return;
  }
  ++counted;
  for (std::size_t i = 0; i < VAT_RATE_COUNT; ++i) {
    if (!part.has[i]) continue;
    // An invoice with two rates counts in two rows, so the rows' counts can add up to more than
    // counted.
    ++rows[i].invoices;
    rows[i].before_tax.add(part.before_tax[i]);
    rows[i].vat.add(part.vat[i]);
    before_tax.add(part.before_tax[i]);
    vat.add(part.vat[i]);
  }
}

VatSummary summarize_vat(const InvoiceList& invoices, bool every_status) {
  VatSummary summary;
  for (const auto& invoice : invoices) summary.add(vat_of(*invoice, every_status));
  return summary;
}

bool paid_in_cash(const Invoice& invoice) {
  const auto method = invoice.payment_method_label();
  if (!method) return false;
  const std::string folded = fold_for_search(_trimmed(*method));
  // The folded text must match as a whole, so a method naming cash together with something else is
  // not cash.
  return folded == "tm" || folded == "tien mat";
}

std::vector<bool> cash_purchases_to_review(const InvoiceList& invoices, long long threshold_dong) {
  // Seller and day: several small cash invoices of one seller on one day reach the threshold
  // together.
  using Key = std::pair<std::string, std::string>;
  std::map<Key, long long> day_sums;
  // Stays empty for an invoice that is left out, not paid in cash or without a rate, and such an
  // invoice is never flagged.
  std::vector<std::optional<Key>> keys(invoices.size());
  for (std::size_t i = 0; i < invoices.size(); ++i) {
    const Invoice& invoice = *invoices[i];
    if (left_out_of_totals(invoice) != LeftOut::NONE || !paid_in_cash(invoice)) continue;
    const std::optional<double> rate = _rate_to_dong(invoice);
    if (!rate) continue;
    // Unreadable, the text as it came still tells one day from another.
    std::string day = issue_day_text(invoice);
    // Without the seller's tax code nothing ties it to another invoice.
    Key key{invoice.nbmst.value_or(""), std::move(day)};
    // The index makes the key unique, so the invoice at position 3 gets "#3" and is judged on its
    // own amount alone.
    if (key.first.empty()) key.first = std::string("#").append(std::to_string(i));
    day_sums[key] += _in_dong(to_cents(invoice.tgtttbso), *rate);
    keys[i] = std::move(key);
  }
  // A threshold too large to multiply within the cap takes the cap itself.
  const long long threshold_cents =
      threshold_dong > MAX_AMOUNT_CENTS / 100 ? MAX_AMOUNT_CENTS : threshold_dong * 100;
  std::vector<bool> flagged(invoices.size(), false);
  // A second pass is needed because a later invoice can lift the sum of an earlier one. With a
  // threshold of 5,000,000, two invoices of 3,000,000 from one seller on one day reach 6,000,000
  // and both are flagged.
  for (std::size_t i = 0; i < invoices.size(); ++i) {
    flagged[i] = keys[i] && day_sums[*keys[i]] >= threshold_cents;
  }
  return flagged;
}

}  // namespace pharnel
