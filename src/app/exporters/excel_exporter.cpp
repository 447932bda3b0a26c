/*
 * Builds the two invoice workbooks: a list with its summary, and a detail sheet with one row per
 * invoice line. Each export function hands save_workbook a callback that adds the sheets, fills
 * them and returns what the saved file is expected to hold. The list and detail writers are driven
 * by column tables, where each entry pairs a header with a function that reads the value and a
 * kind that _write_cell turns into a format. Values may be views into the invoices, so these must
 * stay alive and unchanged during the export. Within a sheet the filter comes first, then the rows
 * in rising order, then the widths.
 */
#include "app/exporters/excel_exporter.h"

#include <cstdio>
#include <map>

#include "app/models/invoice_totals.h"
#include "app/utils/safe_text.h"
#include "config.h"

namespace pharnel {
namespace fs = std::filesystem;

namespace {

// "dd-mm-yyyy", as in the range line and the suggested file names.
std::string dashed_date(const Date& date) {
  char text[16];
  // Pads day and month to two digits, so 5 March begins with "05-03-". A four-digit year makes ten
  // characters, well within the buffer, and snprintf would cut anything longer instead of
  // overrunning it.
  std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return text;
}

// Gives a view, not a copy, so the field must belong to a record that outlives the cell's writing.
// An absent field becomes the empty value and an empty string stays text; put_text and put_blank
// treat both as a cell without content.
CellValue text_of(const std::optional<std::string>& field) {
  if (!field) return std::monostate{};
  return std::string_view(*field);
}

// Only an absent number leaves the cell blank; a zero is written as 0. Columns that hide zeros use
// non_zero instead.
CellValue number_of(const std::optional<double>& field) {
  if (!field) return std::monostate{};
  return *field;
}

// Chosen for labels returned by value. The string is moved into the cell value, because a view of
// the temporary would dangle as soon as the column function returned.
CellValue text_of(std::optional<std::string>&& owned) {
  if (!owned) return std::monostate{};
  return std::move(*owned);
}

// Numbers are never empty here, not even zero, so a caller that wants zero to count as nothing has
// to test for it separately.
bool is_empty(const CellValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return true;
  if (const auto* view = std::get_if<std::string_view>(&value)) return view->empty();
  if (const auto* text = std::get_if<std::string>(&value)) return text->empty();
  return false;
}

}  // namespace

// ---- Column tables ----

std::vector<ListColumn> _list_columns(InvoiceType invoice_type) {
  // Only columns 8 to 10 depend on the type. Sales show the buyer's tax code, name and address;
  // purchases show the seller's address, then the buyer's tax code and name. The other 17 columns
  // are the same for both.
  const bool sold = invoice_type == InvoiceType::SOLD;
  using K = CellKind;
  // Shared by both layouts, which place the buyer's name and tax code at different positions.
  const auto buyer_name = [](const Invoice& i) { return text_of(i.buyer_name_label()); };
  const auto nmmst = [](const Invoice& i) { return text_of(i.nmmst); };
  ListColumn h =
      sold ? ListColumn{"MST người mua/MST người nhận hàng", nmmst, K::Text}
           : ListColumn{"Địa chỉ người bán", [](const Invoice& i) { return text_of(i.nbdchi); }, K::Text};
  ListColumn c_i = sold ? ListColumn{"Tên người mua/Tên người nhận hàng", buyer_name, K::Text}
                        : ListColumn{"MST người mua/MST người nhận hàng", nmmst, K::Text};
  ListColumn j =
      sold ? ListColumn{"Địa chỉ người mua", [](const Invoice& i) { return text_of(i.nmdchi); }, K::Text}
           : ListColumn{"Tên người mua/Tên người nhận hàng", buyer_name, K::Text};
  // The order here is the order in the sheet. The first entry has no value function:
  // _write_list_sheet takes that as the sign to write the running number, so any other entry
  // without one would show the running number too.
  return {
      {"STT", nullptr, K::Index},
      {"Ký hiệu mẫu số", [](const Invoice& i) { return text_of(i.khmshdon); }, K::Int},
      {"Ký hiệu hóa đơn", [](const Invoice& i) { return text_of(i.khhdon); }, K::Text},
      {"Số hóa đơn", [](const Invoice& i) { return text_of(i.shdon); }, K::Int},
      {"Ngày lập", [](const Invoice& i) { return CellValue(_date_text(i.tdlap)); }, K::DateText},
      {"MST người bán/MST người xuất hàng", [](const Invoice& i) { return text_of(i.nbmst); }, K::Text},
      {"Tên người bán/Tên người xuất hàng", [](const Invoice& i) { return text_of(i.nbten); }, K::Text},
      h,
      c_i,
      j,
      {"Tổng tiền chưa thuế", [](const Invoice& i) { return number_of(i.tgtcthue); }, K::Money},
      {"Tổng tiền thuế", [](const Invoice& i) { return number_of(i.tgtthue); }, K::Money},
      {"Tổng tiền chiết khấu thương mại", [](const Invoice& i) { return number_of(i.ttcktmai); }, K::Money},
      {"Tổng tiền phí", [](const Invoice& i) { return number_of(i.tgtphi); }, K::Money},
      {"Tổng tiền thanh toán", [](const Invoice& i) { return number_of(i.tgtttbso); }, K::Money},
      {"Đơn vị tiền tệ", [](const Invoice& i) { return text_of(i.dvtte); }, K::Text},
      {"Tỷ giá", [](const Invoice& i) { return number_of(i.tgia); }, K::Rate},
      {"Trạng thái hóa đơn", [](const Invoice& i) { return CellValue(i.tthai_label()); }, K::Text},
      {"Kết quả kiểm tra hóa đơn", [](const Invoice& i) { return CellValue(_check_result_label(i)); },
       K::Text},
      {"Tên file xuất hóa đơn (XML/HTML/PDF)",
       [](const Invoice& i) { return CellValue(_invoice_file_name(i)); }, K::Text},
  };
}

namespace {

using Line = InvoiceLineItem;

// For columns that have a header but no source in the invoice. They are of kind Text and so carry
// no format, which means no cell is written below the header and the header alone sets the width.
CellValue always_empty(const Invoice&, const Line&) {
  return std::monostate{};
}

// Zero counts as nothing in the detail sheet's discount columns.
CellValue non_zero(const std::optional<double>& field) {
  // Returning the empty value rather than 0 leaves a blank cell that still carries the money
  // format.
  if (!field || *field == 0) return std::monostate{};
  return *field;
}

CellValue amount_in_vnd(const Invoice& invoice, const Line& line) {
  if (!line.thtien) return std::monostate{};
  // A missing or zero rate counts as 1, so an invoice in đồng without a rate keeps its amount: 100
  // stays 100, while 100 at a rate of 25000 gives 2500000.
  const double rate = (!invoice.tgia || *invoice.tgia == 0) ? 1.0 : *invoice.tgia;
  return *line.thtien * rate;
}

// Prefers the total found under "TotalAmountOC" among the invoice's extra fields and falls back to
// tgtttbso when that is absent, empty or the number 0. With an extra value of 120 and tgtttbso of
// 3000000 the cell shows 120, and the column after it shows 3000000; without the extra value both
// show 3000000.
CellValue total_to_pay(const Invoice& invoice, const Line&) {
  CellValue total = _ttkhac(invoice.ttttkhac, "TotalAmountOC");
  const auto* number = std::get_if<double>(&total);
  if (is_empty(total) || (number && *number == 0)) return number_of(invoice.tgtttbso);
  return total;
}

}  // namespace

// The order here is the order in the sheet. The array size must match the number of entries: a
// larger size would compile and leave entries without a value function, which _write_detail_sheet
// calls unchecked. The kind chooses the format and not the type, so quantity and tax rate, though
// marked Text, are still written as numbers, only without a number format. Int is the exception,
// as it also converts the value, here the form number and the invoice number.
const std::array<DetailColumn, 46> _DETAIL_COLUMNS = {{
    {"Mẫu số HD", [](const Invoice& i, const Line&) { return text_of(i.khmshdon); }, CellKind::Int},
    {"Ký hiệu hóa đơn", [](const Invoice& i, const Line&) { return text_of(i.khhdon); }, CellKind::Text},
    {"Số hóa đơn", [](const Invoice& i, const Line&) { return text_of(i.shdon); }, CellKind::Int},
    {"Ngày lập hóa đơn", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.tdlap)); },
     CellKind::DateText},
    {"Ngày người bán ký số", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.nky)); },
     CellKind::DateText},
    {"Tên người bán", [](const Invoice& i, const Line&) { return text_of(i.nbten); }, CellKind::Text},
    {"MST người bán", [](const Invoice& i, const Line&) { return text_of(i.nbmst); }, CellKind::Text},
    {"Địa chỉ người bán", [](const Invoice& i, const Line&) { return text_of(i.nbdchi); }, CellKind::Text},
    {"Tên người mua", [](const Invoice& i, const Line&) { return text_of(i.buyer_name_label()); },
     CellKind::Text},
    {"MST người mua", [](const Invoice& i, const Line&) { return text_of(i.nmmst); }, CellKind::Text},
    {"Địa chỉ người mua", [](const Invoice& i, const Line&) { return text_of(i.nmdchi); }, CellKind::Text},
    {"Mã VT", always_empty, CellKind::Text},
    {"Tên hàng hóa, dịch vụ", [](const Invoice&, const Line& l) { return text_of(l.ten); }, CellKind::Text},
    {"Đơn vị tính", [](const Invoice&, const Line& l) { return text_of(l.dvtinh); }, CellKind::Text},
    {"Số lượng", [](const Invoice&, const Line& l) { return number_of(l.sluong); }, CellKind::Text},
    {"Đơn giá", [](const Invoice&, const Line& l) { return number_of(l.dgia); }, CellKind::Money},
    {"Chiết khấu", [](const Invoice&, const Line& l) { return number_of(l.tlckhau); }, CellKind::Money},
    {"Thuế suất", [](const Invoice&, const Line& l) { return number_of(l.tsuat); }, CellKind::Text},
    {"Tiền chưa thuế nguyên tệ", [](const Invoice&, const Line& l) { return number_of(l.thtien); },
     CellKind::Money},
    {"Tiền thuế nguyên tệ", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "VATAmountOC"); },
     CellKind::Money},
    {"Tiền sau thuế nguyên tệ", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "AmountOC"); },
     CellKind::Money},
    {"Tiền chưa thuế (VND)", amount_in_vnd, CellKind::Money},
    {"Tiền thuế (VND)", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "VATAmount"); },
     CellKind::Money},
    {"Tiền sau thuế (VND)", [](const Invoice&, const Line& l) { return _ttkhac(l.ttkhac, "Amount"); },
     CellKind::Money},
    {"Số tiền chiết khấu", [](const Invoice&, const Line& l) { return non_zero(l.stckhau); },
     CellKind::Money},
    {"Tổng tiền chiết khấu thương mại", [](const Invoice& i, const Line&) { return non_zero(i.ttcktmai); },
     CellKind::Money},
    {"Tổng tiền phí", [](const Invoice& i, const Line&) { return number_of(i.tgtphi); }, CellKind::Money},
    {"Tổng tiền thanh toán", total_to_pay, CellKind::Money},
    {"Tổng tiền thanh toán (VND)", [](const Invoice& i, const Line&) { return number_of(i.tgtttbso); },
     CellKind::Money},
    {"Tên file hóa đơn (XML/HTML/PDF)",
     [](const Invoice& i, const Line&) { return CellValue(_invoice_file_name(i)); }, CellKind::Text},
    {"Ghi chú: Hóa đơn thay thế, điều chỉnh, bị thay thế, bị điều chỉnh", always_empty, CellKind::Text},
    {"Ghi Chú: Các trường hợp đặc biệt kế toán xem xét kỹ hơn", always_empty, CellKind::Text},
    {"Ghi chú 1", [](const Invoice& i, const Line&) { return text_of(i.gchu); }, CellKind::Text},
    {"Hình thức thanh toán", [](const Invoice& i, const Line&) { return text_of(i.payment_method_label()); },
     CellKind::Text},
    {"Tính chất", [](const Invoice&, const Line& l) { return CellValue(_tchat_label(l)); }, CellKind::Text},
    {"Trạng thái hóa đơn", [](const Invoice& i, const Line&) { return CellValue(i.tthai_label()); },
     CellKind::Text},
    {"Kết quả kiểm tra hóa đơn",
     [](const Invoice& i, const Line&) { return CellValue(_check_result_label(i)); }, CellKind::Text},
    {"Biển số xe", always_empty, CellKind::Text},
    {"Website người bán", [](const Invoice& i, const Line&) { return text_of(i.nbwebsite); }, CellKind::Text},
    {"url tra cứu hóa đơn gốc", always_empty, CellKind::Text},
    {"Mã tra cứu hóa đơn gốc", [](const Invoice& i, const Line&) { return text_of(i.mtdtchieu); },
     CellKind::Text},
    {"Copy dòng này lên google để tìm link tra cứu hóa đơn gốc",
     [](const Invoice& i, const Line&) { return CellValue(_google_lookup_hint(i)); }, CellKind::Text},
    {"Đơn vị tiền tệ", [](const Invoice& i, const Line&) { return text_of(i.dvtte); }, CellKind::Text},
    {"Tỷ giá", [](const Invoice& i, const Line&) { return number_of(i.tgia); }, CellKind::Rate},
    {"MCCQT", [](const Invoice& i, const Line&) { return text_of(i.mhdon); }, CellKind::Text},
    {"Ngày CQT ký số", [](const Invoice& i, const Line&) { return CellValue(_date_text(i.ncma)); },
     CellKind::DateText},
}};

// ---- Sheets ----

namespace {

// Takes the header row counted from 1, like _Sheet, while the library counts from 0. The filter
// range is the header row alone, since first and last row are the same, so it does not depend on
// how many rows follow.
void freeze_and_filter(_Sheet& sheet, std::uint32_t header_row, std::uint16_t columns) {
  // In constant-memory mode the filter must be set before any row below it is written.
  const lxw_error error =
      worksheet_autofilter(sheet.worksheet, header_row - 1, 0, header_row - 1, columns - 1);
  if (error != LXW_NO_ERROR) {
    throw ExcelExportError("Không thể đặt bộ lọc của trang \"" + sheet.name + "\": " + lxw_strerror(error));
  }
  // The library wants the first row that scrolls, counted from 0. That is header_row without the -
  // 1: with a header in row 6, index 6 is row 7, and rows 1 to 6 stay in view.
  worksheet_freeze_panes(sheet.worksheet, header_row, 0);
}

}  // namespace

void _write_list_sheet(_Sheet& sheet, const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                       InvoiceType invoice_type) {
  // Title in row 3, date range in row 4, headers in row 6 and invoices from row 7 on. An empty
  // list gives a sheet with the title, the range and the headers only.
  constexpr std::uint32_t header_row = 6;
  const auto columns = _list_columns(invoice_type);
  const auto column_count = static_cast<std::uint16_t>(columns.size());
  freeze_and_filter(sheet, header_row, column_count);
  // The title and the range line are not tracked for the width: they stand in column 1, which
  // otherwise holds just short running numbers, and would stretch it.
  sheet.put_text(3, 1, "DANH SÁCH HÓA ĐƠN", sheet.formats.bold, false);
  sheet.put_text(4, 1, "Từ ngày " + dashed_date(from_date) + " đến ngày " + dashed_date(to_date), nullptr,
                 false);
  for (std::uint16_t c = 0; c < column_count; ++c)
    sheet.put_text(header_row, c + 1, columns[c].header, sheet.formats.bold);
  std::uint32_t row = header_row;
  long long position = 0;
  for (const auto& invoice : invoices) {
    ++row;
    ++position;
    for (std::uint16_t c = 0; c < column_count; ++c) {
      // The running number starts at 1 and follows the order of the list, as nothing is sorted
      // here.
      const CellValue value = columns[c].value ? columns[c].value(*invoice) : CellValue(position);
      _write_cell(sheet, row, c + 1, value, columns[c].kind, sheet.formats.list_money);
    }
  }
  sheet.apply_widths();
}

namespace {

// Names at most five invoices and counts the rest: for seven it lists five and ends with " và 2
// hóa đơn khác", for five or fewer it ends after the last name. The caller asks for it only when
// the list is not empty.
std::string _without_rate_note(const InvoiceList& invoices) {
  constexpr std::size_t named = 5;
  std::string text = "Các tổng trên tính bằng đồng, chưa gồm " + std::to_string(invoices.size()) +
                     " hóa đơn ngoại tệ không có tỷ giá: ";
  for (std::size_t i = 0; i < invoices.size() && i < named; ++i) {
    const Invoice& invoice = *invoices[i];
    if (i > 0) text += ", ";
    // Portal text, so bounded: a series, a number and a currency code are a few characters each.
    text += escaped_for_log(invoice.khhdon.value_or(""), 16) + " số " +
            escaped_for_log(invoice.shdon.value_or("?"), 16) + " (" +
            shown_currency(foreign_currency(invoice)) + ")";
  }
  if (invoices.size() > named) text += " và " + std::to_string(invoices.size() - named) + " hóa đơn khác";
  return text + ".";
}

}  // namespace

void _write_summary_sheet(_Sheet& sheet, const InvoiceList& invoices) {
  // Summed in whole cents: doubles added one by one drift by cents over a long list, and the
  // window shows these same exact figures.
  const DongTotals in_dong = totals_in_dong(invoices);
  const InvoiceTotals& totals = in_dong.totals;
  // Filled in one pass before anything is written, because the sheet needs the finished counts.
  std::map<std::string, long long> by_bucket;
  std::map<std::string, long long> by_status;  // byte order of UTF-8 is code-point order
  for (const auto& invoice : invoices) {
    ++by_bucket[_tax_rate_bucket(*invoice)];
    std::string status = invoice->ttxly_label();
    // Invoices whose status label is empty are gathered under one name, so the status counts add
    // up to the number of invoices.
    ++by_status[status.empty() ? "Không xác định" : std::move(status)];
  }
  lxw_format* bold = sheet.formats.bold;
  lxw_format* money = sheet.formats.list_money;
  const auto label = [&](std::uint32_t row, std::uint16_t column, std::string_view text) {
    sheet.put_text(row, column, text, bold);
  };
  label(1, 1, "Tổng số hóa đơn");
  _write_cell(sheet, 1, 2, static_cast<long long>(invoices.size()), CellKind::Money, money);
  label(2, 1, "Tổng tiền trước thuế");
  _write_cell(sheet, 2, 2, totals.before_tax.value(), CellKind::Money, money);
  label(3, 1, "Tổng tiền thuế");
  _write_cell(sheet, 3, 2, totals.tax.value(), CellKind::Money, money);
  label(4, 1, "Tổng tiền thanh toán");
  _write_cell(sheet, 4, 2, totals.to_pay.value(), CellKind::Money, money);
  // The sums are in đồng; what could not be counted in đồng is said in the free row below them.
  if (!in_dong.without_rate.empty())
    sheet.put_text(5, 1, _without_rate_note(in_dong.without_rate), nullptr, false);

  label(6, 1, "Thuế suất");
  label(6, 2, "Số lượng hóa đơn");
  std::uint32_t row = 7;
  // Goes through the fixed table and not the map, so the buckets keep their order and one without
  // invoices shows 0, which operator[] creates on reading. The table has to fit rows 7 to 12, as
  // the next heading is fixed at row 13; a bucket name that is not in the table would be counted
  // but not shown.
  for (const auto bucket : _TAX_RATE_BUCKETS) {
    _write_cell(sheet, row, 1, "Thuế suất " + std::string(bucket), CellKind::Text, nullptr);
    _write_cell(sheet, row, 2, by_bucket[std::string(bucket)], CellKind::Text, nullptr);
    ++row;
  }

  label(13, 1, "Theo trạng thái xử lý");
  row = 14;
  // Lists only the statuses that occur, in the map's order. This part is last because its length
  // depends on the invoices.
  for (const auto& [status, count] : by_status) {
    _write_cell(sheet, row, 1, "Trạng thái: " + status, CellKind::Text, nullptr);
    _write_cell(sheet, row, 2, count, CellKind::Text, nullptr);
    ++row;
  }
  sheet.apply_widths();
}

// The invoice's own fields are repeated on each of its lines, so a total of 300 on an invoice with
// three lines appears three times, and adding up such a column counts it three times.
void _write_detail_sheet(_Sheet& sheet, const InvoiceList& invoices) {
  constexpr std::uint32_t header_row = 2;
  constexpr auto column_count = static_cast<std::uint16_t>(_DETAIL_COLUMNS.size());
  freeze_and_filter(sheet, header_row, column_count);
  for (std::uint16_t c = 0; c < column_count; ++c) {
    sheet.put_text(header_row, c + 1, _DETAIL_COLUMNS[c].header, sheet.formats.bold);
  }
  std::uint32_t row = header_row;
  for (const auto& invoice : invoices) {
    // An invoice without line data gets no row at all, and neither does one whose list of lines is
    // empty. Invoices with 3 lines, none and 2 lines fill rows 3 to 5 and 6 to 7, without a gap.
    if (!invoice->hdhhdvu) continue;
    for (const auto& line : *invoice->hdhhdvu) {
      ++row;
      for (std::uint16_t c = 0; c < column_count; ++c) {
        _write_cell(sheet, row, c + 1, _DETAIL_COLUMNS[c].value(*invoice, line), _DETAIL_COLUMNS[c].kind,
                    sheet.formats.detail_money);
      }
    }
  }
  sheet.apply_widths();
}

namespace {

// The dashes keep slashes out of the result, which goes into suggested file names.
std::string date_range(const Date& from_date, const Date& to_date) {
  return dashed_date(from_date) + "_" + dashed_date(to_date);
}

}  // namespace

std::string export_invoice_list_to_excel(const InvoiceList& invoices, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type,
                                         const fs::path& destination) {
  // An ExcelExportError thrown while a sheet is filled leaves the callback through save_workbook.
  // The sheets hold a reference to `formats`, so they are local to the callback and do not outlive
  // it.
  return save_workbook(destination, [&](lxw_workbook* workbook, const _Formats& formats) {
    lxw_worksheet* list_sheet = add_sheet(workbook, _LIST_SHEET_NAME);
    lxw_worksheet* summary_sheet = add_sheet(workbook, _SUMMARY_SHEET_NAME);
    // Makes the list the sheet that is in front when the workbook is opened.
    worksheet_activate(list_sheet);
    _Sheet list(list_sheet, _LIST_SHEET_NAME, formats);
    _write_list_sheet(list, invoices, from_date, to_date, invoice_type);
    _Sheet summary(summary_sheet, _SUMMARY_SHEET_NAME, formats);
    _write_summary_sheet(summary, invoices);
    // Taken after both sheets are filled, when their counts of cells and rows are final. The
    // numbers 1 and 2 follow the order in which the sheets were added above, so a new sheet or
    // another order must change them too.
    return std::vector<_SheetExpectation>{sheet_expectation(list, 1), sheet_expectation(summary, 2)};
  });
}

std::string export_invoice_detail_to_excel(const InvoiceList& invoices, const fs::path& destination) {
  return save_workbook(destination, [&](lxw_workbook* workbook, const _Formats& formats) {
    _Sheet detail(add_sheet(workbook, _DETAIL_SHEET_NAME), _DETAIL_SHEET_NAME, formats);
    _write_detail_sheet(detail, invoices);
    return std::vector<_SheetExpectation>{sheet_expectation(detail, 1)};
  });
}

std::string default_list_export_filename(const std::optional<std::string>& nbmst, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type) {
  // An absent or empty tax code leaves out the underscore as well, so the name then begins
  // directly with "HDCTBanRa" or "HDCTMuaVao".
  const std::string prefix = nbmst && !nbmst->empty() ? *nbmst + "_" : "";
  const std::string kind = invoice_type == InvoiceType::SOLD ? "HDCTBanRa" : "HDCTMuaVao";
  return prefix + kind + " " + date_range(from_date, to_date) + ".xlsx";
}

std::string default_detail_export_filename(const Date& from_date, const Date& to_date,
                                           InvoiceType invoice_type) {
  // Any type other than SOLD is named as purchases, as in the list's file name.
  const std::string kind = invoice_type == InvoiceType::SOLD ? "ban_ra" : "mua_vao";
  return "Chi_tiet_HD_" + kind + "_theo_tung_san_pham_" + date_range(from_date, to_date) + ".xlsx";
}

}  // namespace pharnel
