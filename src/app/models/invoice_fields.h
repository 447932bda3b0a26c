#pragma once
// The invoice's fields as the user knows them: each with its name, its Vietnamese label and
// how to get its value from a record. The table's columns and the change comparison both
// read this one catalogue, so a field is named and read alike wherever the user meets it.

#include <array>
#include <cstddef>
#include <string>
#include <variant>

#include "app/models/invoice.h"
#include "app/models/invoice_dates.h"

namespace pharnel {

// What a field gives for one invoice: nothing, a text or an amount.
using FieldValue = std::variant<std::monostate, std::string, double>;

enum class InvoiceFieldId : std::size_t {
  INVOICE_STATUS,
  PROCESSING_STATUS,
  ISSUE_DAY,
  SIGNING_DAY,
  CODE_DAY,
  BEFORE_TAX,
  TAX,
  TOTAL,
  DISCOUNT,
  FEE,
  SELLER_NAME,
  BUYER_TAX_CODE,
  BUYER_NAME,
  SELLER_TAX_CODE,
  SERIES,
  NUMBER,
  KIND,
  PAYMENT,
  COUNT
};

struct InvoiceField {
  InvoiceFieldId id;
  const char* name;   // the portal's member it comes from
  const char* label;  // how the user names it, e.g. in "what changed"
  // The table's header where the column names it shorter than the label; null: the label.
  const char* header;
  FieldValue (*value)(const Invoice&);
  // Whether a change of it counts as a change of the invoice: compared by the text the user
  // would see, so that 1 and "1", or a time moved within its day, are no change.
  bool compared;

  constexpr const char* column_header() const { return header ? header : label; }
};

namespace fields_detail {

inline FieldValue text(const std::optional<std::string>& value) {
  if (!value) return {};
  return *value;
}

inline FieldValue amount(const std::optional<double>& value) {
  if (!value) return {};
  return *value;
}

}  // namespace fields_detail

// In the order the change comparison names them; fields nobody compares come last.
inline constexpr auto INVOICE_FIELDS = std::to_array<InvoiceField>({
    {InvoiceFieldId::INVOICE_STATUS, "tthai", "Trạng thái hóa đơn", nullptr,
     [](const Invoice& i) -> FieldValue { return i.tthai_label(); }, true},
    {InvoiceFieldId::PROCESSING_STATUS, "ttxly", "Trạng thái xử lý", "Trạng thái",
     [](const Invoice& i) -> FieldValue { return i.ttxly_label(); }, true},
    {InvoiceFieldId::ISSUE_DAY, "tdlap", "Ngày lập", nullptr,
     [](const Invoice& i) -> FieldValue { return issue_day_text(i); }, true},
    {InvoiceFieldId::SIGNING_DAY, "nky", "Ngày ký", nullptr,
     [](const Invoice& i) -> FieldValue { return stamp_day_text(i.nky); }, true},
    {InvoiceFieldId::CODE_DAY, "ncma", "Ngày cấp mã", nullptr,
     [](const Invoice& i) -> FieldValue { return stamp_day_text(i.ncma); }, true},
    {InvoiceFieldId::BEFORE_TAX, "tgtcthue", "Tiền trước thuế", nullptr,
     [](const Invoice& i) { return fields_detail::amount(i.tgtcthue); }, true},
    {InvoiceFieldId::TAX, "tgtthue", "Thuế", nullptr,
     [](const Invoice& i) { return fields_detail::amount(i.tgtthue); }, true},
    {InvoiceFieldId::TOTAL, "tgtttbso", "Tổng tiền", nullptr,
     [](const Invoice& i) { return fields_detail::amount(i.tgtttbso); }, true},
    {InvoiceFieldId::DISCOUNT, "ttcktmai", "Chiết khấu thương mại", nullptr,
     [](const Invoice& i) { return fields_detail::amount(i.ttcktmai); }, true},
    {InvoiceFieldId::FEE, "tgtphi", "Phí", nullptr,
     [](const Invoice& i) { return fields_detail::amount(i.tgtphi); }, true},
    {InvoiceFieldId::SELLER_NAME, "nbten", "Tên bên bán", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.nbten); }, true},
    {InvoiceFieldId::BUYER_TAX_CODE, "nmmst", "MST bên mua", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.nmmst); }, true},
    {InvoiceFieldId::BUYER_NAME, "nmten", "Tên bên mua", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.buyer_name_label()); }, true},
    {InvoiceFieldId::SELLER_TAX_CODE, "nbmst", "MST bên bán", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.nbmst); }, false},
    {InvoiceFieldId::SERIES, "khhdon", "Ký hiệu", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.khhdon); }, false},
    {InvoiceFieldId::NUMBER, "shdon", "Số hóa đơn", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.shdon); }, false},
    {InvoiceFieldId::KIND, "thdon", "Loại hóa đơn", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.thdon); }, false},
    {InvoiceFieldId::PAYMENT, "thtttoan", "Hình thức thanh toán", nullptr,
     [](const Invoice& i) { return fields_detail::text(i.payment_method_label()); }, false},
});

static_assert(INVOICE_FIELDS.size() == static_cast<std::size_t>(InvoiceFieldId::COUNT),
              "one entry in the catalogue per InvoiceFieldId");
static_assert(
    [] {
      for (std::size_t i = 0; i < INVOICE_FIELDS.size(); ++i) {
        if (static_cast<std::size_t>(INVOICE_FIELDS[i].id) != i) return false;
      }
      return true;
    }(),
    "the catalogue's entries follow the order of InvoiceFieldId");

constexpr const InvoiceField& invoice_field(InvoiceFieldId id) {
  return INVOICE_FIELDS[static_cast<std::size_t>(id)];
}

}  // namespace pharnel
