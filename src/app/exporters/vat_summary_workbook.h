#pragma once
// The VAT summary of a search as a workbook of its own: the rows per tax rate (with the lines
// of the return they feed) and every invoice, counted or left out and why. Plain blocking
// code, run on a worker thread; saved whole or not at all, never over an existing file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/exporters/excel_cells.h"
#include "app/models/invoice.h"
#include "app/utils/dates.h"

namespace pharnel {

inline constexpr std::string_view _VAT_SUMMARY_SHEET_NAME = "Tổng hợp thuế GTGT";
inline constexpr std::string_view _VAT_INVOICES_SHEET_NAME = "Hóa đơn";

struct VatSummaryChoice {
  InvoiceType invoice_type = InvoiceType::PURCHASE;
  Date from_date;
  Date to_date;
  // Replaced and cancelled invoices counted as the portal lists them.
  bool every_status = false;
};

// Returns the path actually written.
std::string export_vat_summary_to_excel(const InvoiceList& invoices, const VatSummaryChoice& choice,
                                        const std::filesystem::path& destination);
// "{nbmst}_TongHopThueGTGT_MuaVao 01-08-2026_31-08-2026.xlsx"; without a tax code it starts
// at "TongHopThueGTGT".
std::string default_vat_summary_filename(const std::optional<std::string>& nbmst,
                                         const VatSummaryChoice& choice);

void _write_vat_summary_sheet(_Sheet& sheet, const InvoiceList& invoices, const VatSummaryChoice& choice);
void _write_vat_invoices_sheet(_Sheet& sheet, const InvoiceList& invoices, const VatSummaryChoice& choice);

}  // namespace pharnel
