#pragma once
// What the workbooks show for an invoice's raw fields: dates in Vietnam time, whole numbers
// from text, labels, tax-rate buckets and the "ttkhac" extras.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/exporters/excel_cells.h"
#include "app/models/invoice.h"
#include "app/models/invoice_dates.h"
#include "app/utils/dates.h"

namespace pharnel {

inline constexpr std::array<std::string_view, 5> _TAX_RATE_BUCKETS = {"0%", "5%", "8%", "10%", "Khác"};
inline constexpr std::string_view _LABEL_POS_ACCEPTED =
    "Cục Thuế đã nhận hóa đơn có mã khởi tạo từ máy tính tiền";
inline constexpr std::string_view _LABEL_CODE_ISSUED = "Đã cấp mã hóa đơn";

// The day a portal timestamp names in Vietnam; empty when it does not read (a date cell holds
// a date or nothing).
std::string _date_text(const std::optional<std::string>& raw);
// Text holding a whole decimal number becomes that number; anything else is unchanged.
CellValue _to_int(const CellValue& value);
std::string _invoice_file_name(const Invoice& invoice);
std::string _check_result_label(const Invoice& invoice);
std::string _tax_rate_bucket(const Invoice& invoice);
// The first "ttruong"/"dlieu" entry named `name`: no value, a number, or the "dlieu" as it is.
CellValue _ttkhac(const std::optional<JsonObjects>& entries, std::string_view name);
std::string _tchat_label(const InvoiceLineItem& line);
std::string _google_lookup_hint(const Invoice& invoice);

}  // namespace pharnel
