#pragma once
// The pipelines of the jobs that write files or clear the store, run on the background loop.
// The PDF batch: one PDF per chosen invoice, written into one folder: stored details at once,
// the others fetched with the batch's pacing; an invoice that cannot be fetched or written is
// skipped and counted, as the detail export does.

#include <QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/exporters/vat_summary_workbook.h"
#include "app/models/invoice.h"
#include "app/models/row_notes.h"
#include "app/services/change_service.h"
#include "app/services/invoice_service.h"
#include "app/utils/dates.h"

namespace pharnel {

struct PdfBatchOutcome {
  int written = 0;
  int skipped = 0;    // fetch or write failed
  int remaining = 0;  // left out because the user cancelled
  std::string folder;
};

// One PDF per row, each showing its row's check (`checks`, one per row). Progress runs over
// 2 x rows: first the details, then the files. `cancel` stops the batch between two steps;
// what is written stays.
QCoro::Task<PdfBatchOutcome> write_invoice_pdfs(std::shared_ptr<InvoiceService> service, InvoiceList rows,
                                                std::vector<CheckNote> checks, InvoiceType invoice_type,
                                                std::filesystem::path folder, ProgressCallback on_progress,
                                                CancelToken cancel);

// The list workbook of `rows` at `path`; the path written (never over an existing file).
QCoro::Task<std::string> write_list(InvoiceList rows, Date from_date, Date to_date, InvoiceType invoice_type,
                                    std::string path);

// The VAT summary workbook of `rows` at `path`; the path written (never over an existing file).
QCoro::Task<std::string> write_vat_summary(InvoiceList rows, VatSummaryChoice choice, std::string path);

// The detail workbook: stored details first (`on_stored` says how many), the others fetched;
// (the path written, how many invoices were skipped). A stop before the workbook is written
// writes none; what was fetched stays in the store.
QCoro::Task<std::pair<std::string, int>> fetch_and_export_detail(
    std::shared_ptr<InvoiceService> service, InvoiceList rows, InvoiceType invoice_type, std::string path,
    ProgressCallback on_progress, ProgressCallback on_stored, CancelToken cancel);

// One invoice's PDF at `path`, with its row's check; the path written.
QCoro::Task<std::string> write_pdf(InvoicePtr detail, CheckNote check, std::string path);

// The details and the remembered results of the company: (details, records) forgotten.
QCoro::Task<std::pair<int, int>> clear_company_store(std::shared_ptr<InvoiceService> invoices,
                                                     std::shared_ptr<ChangeService> changes);

}  // namespace pharnel
