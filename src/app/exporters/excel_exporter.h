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
#include <vector>

#include "app/exporters/excel_cells.h"
#include "app/exporters/excel_values.h"
#include "app/exporters/workbook_file.h"
#include "app/models/invoice.h"
#include "app/utils/dates.h"
#include "app/utils/safe_file.h"

namespace pharnel {

// Both return the path actually written (never an existing file).
std::string export_invoice_list_to_excel(const InvoiceList& invoices, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type,
                                         const std::filesystem::path& destination);
std::string export_invoice_detail_to_excel(const InvoiceList& invoices,
                                           const std::filesystem::path& destination);

std::string default_list_export_filename(const std::optional<std::string>& nbmst, const Date& from_date,
                                         const Date& to_date, InvoiceType invoice_type);
std::string default_detail_export_filename(const Date& from_date, const Date& to_date,
                                           InvoiceType invoice_type);

// ---- Unit internals, visible for the tests ----

inline constexpr std::string_view _LIST_SHEET_NAME = "Danh sách hóa đơn";
inline constexpr std::string_view _SUMMARY_SHEET_NAME = "Tổng hợp";
inline constexpr std::string_view _DETAIL_SHEET_NAME = "Invoices";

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

void _write_list_sheet(_Sheet& sheet, const InvoiceList& invoices, const Date& from_date, const Date& to_date,
                       InvoiceType invoice_type);
void _write_summary_sheet(_Sheet& sheet, const InvoiceList& invoices);
void _write_detail_sheet(_Sheet& sheet, const InvoiceList& invoices);

}  // namespace pharnel
