#pragma once
// One invoice laid out as an accountant reads the paper form: its form, series, number and
// date, the seller and the buyer, the product lines, the sums per tax rate and in total, the
// total in words and the status labels. The invoice view shows this document and the PDF
// prints it, so both always agree.

#include <QString>
#include <optional>
#include <string>

#include "app/models/invoice.h"
#include "app/models/row_notes.h"

class QTextDocument;

namespace pharnel {

// The font the document asks for: DejaVu Sans covers every Vietnamese letter and is what
// the set-up script installs; fontconfig substitutes a similar family where it is missing.
inline constexpr const char* _INVOICE_FONT_FAMILY = "DejaVu Sans";
inline constexpr double _INVOICE_FONT_POINTS = 8.5;

// The headers of the lines table, in order.
inline constexpr const char* _LINE_HEADERS[] = {
    "STT",      "Tên hàng hóa, dịch vụ", "Đơn vị tính", "Số lượng", "Đơn giá", "Thành tiền", "Thuế suất",
    "Tiền thuế"};
inline constexpr const char* _WORDS_LABEL = "Số tiền viết bằng chữ: ";

// Replaces the content of `document` with `invoice`. The counterparty check line shows
// only when `check` holds an outcome (the note of the table's row).
void fill_invoice_document(QTextDocument& document, const Invoice& invoice, const CheckNote& check = {});

// "10%" for a tax rate of 0.1; the line's rate text ("KCT") when it has no number.
std::string _line_tax_rate(const InvoiceLineItem& line);
// A line's tax in the invoice's currency: "VATAmountOC" of its extra values, else the
// portal's "tthue" member; absent when neither is a number.
std::optional<double> _line_tax(const InvoiceLineItem& line);
// The title: the invoice kind in capitals, "HÓA ĐƠN" when the record names none.
QString _invoice_title(const Invoice& invoice);
// "Ngày 15 tháng 08 năm 2026" in Vietnam time; empty when the issue time cannot be read.
std::string _issue_date_words(const Invoice& invoice);
// The counterparty check outcome in words, absent when the row was not checked.
std::optional<std::string> _check_outcome_text(const CheckNote& check);

}  // namespace pharnel
