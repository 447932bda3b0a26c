/*
 * Turns a list of invoices into two sheets: VAT totals per tax rate, and a list showing how each
 * invoice entered those totals or why it did not. export_vat_summary_to_excel hands save_workbook
 * a callback that adds both sheets, fills them and returns the counts the saved file is checked
 * against. summarize_vat and vat_of get the same every_status choice, so both sheets follow one
 * rule. Rows are written from top to bottom, because save_workbook opens the workbook in a mode
 * that cannot return to an earlier row.
 */
#include "app/exporters/vat_summary_workbook.h"

#include <algorithm>
#include <array>

#include "app/exporters/excel_values.h"
#include "app/exporters/workbook_file.h"
#include "app/models/invoice_figures.h"

namespace pharnel {

namespace fs = std::filesystem;

namespace {

// "dd-mm-yyyy", as the other workbooks write a range.
std::string _dashed(const Date& date) {
  std::string text = format_date(date);
  std::replace(text.begin(), text.end(), '/', '-');
  return text;
}

std::string _range(const VatSummaryChoice& choice) {
  return "Từ ngày " + _dashed(choice.from_date) + " đến ngày " + _dashed(choice.to_date);
}

// Amounts arrive as whole hundredths of a đồng: 123450 gives 1234.5. Dividing by 100.0 rather than
// 100 keeps the fraction.
double _dong(long long cents) {
  return static_cast<double>(cents) / 100.0;
}

// An absent field becomes an empty value, while a present but empty string stays text. The result
// only views the field's characters, so the invoice must outlive it.
CellValue _text_of(const std::optional<std::string>& field) {
  if (!field) return std::monostate{};
  return std::string_view(*field);
}

}  // namespace

void _write_vat_summary_sheet(_Sheet& sheet, const InvoiceList& invoices, const VatSummaryChoice& choice) {
  const VatSummary summary = summarize_vat(invoices, choice.every_status);
  const bool sold = choice.invoice_type == InvoiceType::SOLD;
  lxw_format* bold = sheet.formats.bold;
  lxw_format* money = sheet.formats.list_money;
  sheet.put_text(1, 1, "TỔNG HỢP THUẾ GTGT THEO THUẾ SUẤT", bold, false);
  sheet.put_text(2, 1, std::string(sold ? "Hóa đơn bán ra" : "Hóa đơn mua vào") + ", " + _range(choice),
                 nullptr, false);
  sheet.put_text(
      3, 1,
      choice.every_status
          ? "Tính mọi hóa đơn như cổng liệt kê, kể cả hóa đơn đã bị thay thế/hủy. Số tiền bằng đồng."
          : "Không tính hóa đơn đã bị thay thế/hủy; hóa đơn điều chỉnh tính theo số tiền của nó. Số "
            "tiền bằng đồng, ngoại tệ quy đổi theo tỷ giá của từng hóa đơn.",
      nullptr, false);
  // Rows 1 to 3 hold the title and notes and row 4 stays blank, so the first rate lands in row 6.
  constexpr std::uint32_t header = 5;
  const std::array<std::string_view, 5> headers = {"Thuế suất", "Số hóa đơn", "Tiền trước thuế", "Thuế GTGT",
                                                   "Chỉ tiêu tờ khai 01/GTGT"};
  for (std::uint16_t c = 0; c < headers.size(); ++c) sheet.put_text(header, c + 1, headers[c], bold);
  std::uint32_t row = header;
  // summary.rows is indexed by the VatRate value, so the cast relies on the enum running from 0 to
  // VAT_RATE_COUNT - 1. A rate gets its row even when no invoice uses it, which keeps the table's
  // shape the same for any period.
  for (std::size_t i = 0; i < VAT_RATE_COUNT; ++i) {
    const auto rate = static_cast<VatRate>(i);
    const VatRateRow& part = summary.rows[i];
    ++row;
    _write_cell(sheet, row, 1, std::string(vat_rate_label(rate)), CellKind::Text, nullptr);
    _write_cell(sheet, row, 2, part.invoices, CellKind::Text, nullptr);
    _write_cell(sheet, row, 3, part.before_tax.value(), CellKind::Money, money);
    _write_cell(sheet, row, 4, part.vat.value(), CellKind::Money, money);
    _write_cell(sheet, row, 5, std::string(vat_return_line(rate, choice.invoice_type)), CellKind::Text,
                nullptr);
  }
  ++row;
  sheet.put_text(row, 1, "Cộng", bold);
  // Taken from the summary rather than added up from the column above, since one invoice can have
  // lines at several rates.
  _write_cell(sheet, row, 2, summary.counted, CellKind::Text, nullptr);
  _write_cell(sheet, row, 3, summary.before_tax.value(), CellKind::Money, money);
  _write_cell(sheet, row, 4, summary.vat.value(), CellKind::Money, money);
  ++row;
  // Only purchases get these two lines, which repeat the totals under the column each belongs to.
  // With the total in row T, they take rows T+2 and T+3 and the closing counts start at T+5; for
  // sales the counts start at T+2.
  if (!sold) {
    ++row;
    sheet.put_text(row, 1, "[23] Giá trị hàng hóa, dịch vụ mua vào", bold);
    _write_cell(sheet, row, 3, summary.before_tax.value(), CellKind::Money, money);
    ++row;
    sheet.put_text(row, 1, "[24] Thuế GTGT của hàng hóa, dịch vụ mua vào", bold);
    _write_cell(sheet, row, 4, summary.vat.value(), CellKind::Money, money);
    ++row;
  }
  ++row;
  sheet.put_text(row, 1, "Không tính: hóa đơn đã bị thay thế/hủy", nullptr);
  _write_cell(sheet, row, 2, summary.left_out, CellKind::Text, nullptr);
  ++row;
  sheet.put_text(row, 1, "Chưa tính: ngoại tệ không có tỷ giá", nullptr);
  _write_cell(sheet, row, 2, summary.unconverted, CellKind::Text, nullptr);
  sheet.apply_widths();
}

void _write_vat_invoices_sheet(_Sheet& sheet, const InvoiceList& invoices, const VatSummaryChoice& choice) {
  const std::array<std::string_view, 14> headers = {
      "STT",           "Ký hiệu mẫu số", "Ký hiệu hóa đơn",        "Số hóa đơn",         "Ngày lập",
      "MST người bán", "Tên người bán",  "MST người mua",          "Trạng thái hóa đơn", "Đơn vị tiền tệ",
      "Tỷ giá",        "Thuế suất",      "Tiền trước thuế (đồng)", "Thuế GTGT (đồng)"};
  constexpr std::uint16_t counted_column = 15;
  for (std::uint16_t c = 0; c < headers.size(); ++c) sheet.put_text(1, c + 1, headers[c], sheet.formats.bold);
  sheet.put_text(1, counted_column, "Tính vào tổng hợp", sheet.formats.bold);
  worksheet_freeze_panes(sheet.worksheet, 1, 0);
  lxw_format* money = sheet.formats.list_money;
  std::uint32_t row = 1;
  long long position = 0;
  for (const auto& invoice : invoices) {
    const Invoice& record = *invoice;
    const InvoiceVat part = vat_of(record, choice.every_status);
    // Counts invoices, not rows: if the third invoice has two rate groups, both of its rows show
    // 3.
    ++position;
    // One row per rate group of a counted invoice, one row for an invoice left out.
    auto write_row = [&](std::optional<VatRate> rate, std::string_view counted) {
      ++row;
      _write_cell(sheet, row, 1, position, CellKind::Index, nullptr);
      _write_cell(sheet, row, 2, _text_of(record.khmshdon), CellKind::Int, nullptr);
      _write_cell(sheet, row, 3, _text_of(record.khhdon), CellKind::Text, nullptr);
      _write_cell(sheet, row, 4, _text_of(record.shdon), CellKind::Int, nullptr);
      _write_cell(sheet, row, 5, _date_text(record.tdlap), CellKind::DateText, nullptr);
      _write_cell(sheet, row, 6, _text_of(record.nbmst), CellKind::Text, nullptr);
      _write_cell(sheet, row, 7, _text_of(record.nbten), CellKind::Text, nullptr);
      _write_cell(sheet, row, 8, _text_of(record.nmmst), CellKind::Text, nullptr);
      _write_cell(sheet, row, 9, record.tthai_label(), CellKind::Text, nullptr);
      _write_cell(sheet, row, 10, _text_of(record.dvtte), CellKind::Text, nullptr);
      _write_cell(sheet, row, 11, record.tgia ? CellValue(*record.tgia) : CellValue{}, CellKind::Rate,
                  nullptr);
      if (rate) {
        const auto at = static_cast<std::size_t>(*rate);
        _write_cell(sheet, row, 12, std::string(vat_rate_name(*rate)), CellKind::Text, nullptr);
        _write_cell(sheet, row, 13, _dong(part.before_tax[at]), CellKind::Money, money);
        _write_cell(sheet, row, 14, _dong(part.vat[at]), CellKind::Money, money);
      } else {
        // An invoice outside the totals shows blanks here, since zeros would read as real amounts.
        for (std::uint16_t c = 12; c <= 14; ++c)
          _write_cell(sheet, row, c, std::monostate{}, CellKind::Text, nullptr);
      }
      _write_cell(sheet, row, counted_column, std::string(counted), CellKind::Text, nullptr);
    };
    // Being left out is tested first, so a cancelled invoice that also lacks an exchange rate
    // shows why it was left out, not the missing rate.
    if (part.left_out != LeftOut::NONE) {
      write_row(std::nullopt, "Không: " + std::string(left_out_reason(part.left_out)));
    } else if (part.unconverted) {
      write_row(std::nullopt, "Chưa: ngoại tệ không có tỷ giá");
    } else {
      for (std::size_t i = 0; i < VAT_RATE_COUNT; ++i) {
        // The has flag decides, not the amount, so a group whose tax is 0 still gets its row.
        if (part.has[i]) write_row(static_cast<VatRate>(i), part.from_totals ? "Có (theo tổng tiền)" : "Có");
      }
    }
  }
  sheet.apply_widths();
}

std::string export_vat_summary_to_excel(const InvoiceList& invoices, const VatSummaryChoice& choice,
                                        const fs::path& destination) {
  return save_workbook(destination, [&](lxw_workbook* workbook, const _Formats& formats) {
    // The order of these two calls must match the indexes 1 and 2 given to sheet_expectation
    // below, which name the parts to check.
    lxw_worksheet* summary_sheet = add_sheet(workbook, _VAT_SUMMARY_SHEET_NAME);
    lxw_worksheet* invoices_sheet = add_sheet(workbook, _VAT_INVOICES_SHEET_NAME);
    worksheet_activate(summary_sheet);
    _Sheet summary(summary_sheet, _VAT_SUMMARY_SHEET_NAME, formats);
    _write_vat_summary_sheet(summary, invoices, choice);
    _Sheet list(invoices_sheet, _VAT_INVOICES_SHEET_NAME, formats);
    _write_vat_invoices_sheet(list, invoices, choice);
    // Built last, because the counts are complete only once both sheets are filled.
    return std::vector<_SheetExpectation>{sheet_expectation(summary, 1), sheet_expectation(list, 2)};
  });
}

std::string default_vat_summary_filename(const std::optional<std::string>& nbmst,
                                         const VatSummaryChoice& choice) {
  // A missing and an empty tax code are treated alike, so the name never starts with a lone
  // underscore. Sales of August 2026 without a code give "TongHopThueGTGT_BanRa
  // 01-08-2026_31-08-2026.xlsx".
  const std::string prefix = nbmst && !nbmst->empty() ? *nbmst + "_" : "";
  const std::string kind = choice.invoice_type == InvoiceType::SOLD ? "BanRa" : "MuaVao";
  return prefix + "TongHopThueGTGT_" + kind + " " + _dashed(choice.from_date) + "_" +
         _dashed(choice.to_date) + ".xlsx";
}

}  // namespace pharnel
