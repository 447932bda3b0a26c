#pragma once
// The two workbooks laid out like the portal's own downloads: the invoice list (with its
// summary sheet) and the product-line detail. Plain blocking code, run on a worker thread.

#include <xlsxwriter.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/infrastructure/errors.h"
#include "app/models/invoice.h"
#include "app/utils/dates.h"

namespace pharnel {

// A workbook that could not be written; what() says what failed and where, in Vietnamese.
class ExcelExportError : public PharnelError {
 public:
  using PharnelError::PharnelError;
};

// Both return the path actually written (never an existing file).
std::string export_invoice_list_to_excel(const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                                         InvoiceType invoice_type, const std::filesystem::path& destination);
std::string export_invoice_detail_to_excel(const InvoiceList& invoices, const std::filesystem::path& destination);

std::string default_list_export_filename(const std::optional<std::string>& nbmst, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type);
std::string default_detail_export_filename(const Date& from_date, const Date& to_date, InvoiceType invoice_type);

// ---- Unit internals, visible for the tests ----

inline constexpr std::string_view _LIST_SHEET_NAME = "Danh sách hóa đơn";
inline constexpr std::string_view _SUMMARY_SHEET_NAME = "Tổng hợp";
inline constexpr std::string_view _DETAIL_SHEET_NAME = "Invoices";
inline constexpr std::array<std::string_view, 5> _TAX_RATE_BUCKETS = {"0%", "5%", "8%", "10%", "Khác"};
inline constexpr std::string_view _LIST_MONEY_FORMAT = "#,##0.00";
inline constexpr std::string_view _DETAIL_MONEY_FORMAT = "#,##0.0";
inline constexpr std::string_view _RATE_FORMAT = "0.00";
inline constexpr std::string_view _DATE_TEXT_FORMAT = "@";
inline constexpr std::string_view _LABEL_POS_ACCEPTED = "Cục Thuế đã nhận hóa đơn có mã khởi tạo từ máy tính tiền";
inline constexpr std::string_view _LABEL_CODE_ISSUED = "Đã cấp mã hóa đơn";
// The longest text a cell holds, in characters.
inline constexpr std::size_t _MAX_CELL_TEXT = 32767;

enum class CellKind { Int, Money, Rate, DateText, Text, Index };

// A raw cell value: absent, a whole number, a floating-point number, or text. A view always
// spans a whole std::string (of a record or of a JSON value) that outlives the write.
using CellValue = std::variant<std::monostate, long long, double, std::string_view, std::string>;

std::optional<Date> _vn_date(const std::optional<std::string>& raw);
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

// Shortest round-trip text of a double, with at least one decimal place in plain form
// (1500000.0, 0.1, 1e+16).
std::string _float_text(double value);
// The column-width length of a value as written: code points of text, characters of a number.
std::size_t _text_length(const CellValue& value);
// Text a cell can hold: control characters (but tab, newline, CR) dropped, invalid UTF-8
// replaced by U+FFFD, cut to _MAX_CELL_TEXT code points. Returns `text` itself when clean.
std::string_view _cell_text(std::string_view text, std::string& scratch);

struct ListColumn {
  std::string header;
  CellValue (*value)(const Invoice&);  // null for the STT column
  CellKind kind;
};
struct DetailColumn {
  std::string_view header;
  CellValue (*value)(const Invoice&, const InvoiceLineItem&);
  CellKind kind;
};
std::vector<ListColumn> _list_columns(InvoiceType invoice_type);
extern const std::array<DetailColumn, 46> _DETAIL_COLUMNS;

struct _Formats {
  lxw_format* bold = nullptr;
  lxw_format* list_money = nullptr;
  lxw_format* detail_money = nullptr;
  lxw_format* rate = nullptr;
  lxw_format* date_text = nullptr;
};

// One sheet being written: tracks the column widths and what was written, so that the file
// can be checked once it is saved.
class _Sheet {
 public:
  _Sheet(lxw_worksheet* worksheet, std::string_view name, const _Formats& formats);

  // Rows and columns count from 1. `track` says whether the cell counts for the width.
  void put_text(std::uint32_t row, std::uint16_t column, std::string_view text, lxw_format* format,
                bool track = true);
  void put_number(std::uint32_t row, std::uint16_t column, double value, std::size_t length, lxw_format* format);
  void put_blank(std::uint32_t row, std::uint16_t column, lxw_format* format);
  // Sets every column seen to its width: longest length + 2, at most 50.
  void apply_widths();

  lxw_worksheet* worksheet;
  std::string name;
  const _Formats& formats;
  std::uint64_t cells = 0;  // cells put in the file
  std::uint64_t rows = 0;   // rows holding at least one cell

 private:
  void count(std::uint32_t row, std::uint16_t column, std::size_t length, bool track);
  void count_width_only(std::uint16_t column, std::size_t length);
  void check(lxw_error error, std::uint32_t row, std::uint16_t column);

  std::vector<std::size_t> longest_;
  std::uint32_t last_row_ = 0;
  std::string scratch_;
};

void _write_cell(_Sheet& sheet, std::uint32_t row, std::uint16_t column, const CellValue& value, CellKind kind,
                 lxw_format* money_format);
void _write_list_sheet(_Sheet& sheet, const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                       InvoiceType invoice_type);
void _write_summary_sheet(_Sheet& sheet, const InvoiceList& invoices);
void _write_detail_sheet(_Sheet& sheet, const InvoiceList& invoices);

// What a saved sheet part must hold.
struct _SheetExpectation {
  std::string part;  // "xl/worksheets/sheet1.xml"
  std::uint64_t cells = 0;
  std::uint64_t rows = 0;
};
// Throws ExcelExportError unless `file` is a readable zip with the workbook's parts, every
// entry intact, and each sheet complete.
void _verify_workbook_file(const std::filesystem::path& file, const std::vector<_SheetExpectation>& sheets);
// Moves `temporary` to `target` without replacing anything; when the name was taken
// meanwhile, to the next free name of `destination`. Returns the path used.
std::filesystem::path _move_into_place(const std::filesystem::path& temporary, std::filesystem::path target,
                                       const std::filesystem::path& destination);

}  // namespace pharnel
