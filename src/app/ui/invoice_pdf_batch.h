#pragma once
// One PDF per chosen invoice, written into one folder: stored details at once, the others
// fetched with the batch's pacing; an invoice that cannot be fetched or written is skipped
// and counted, as the detail export does.

#include <QCoroTask>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/models/invoice.h"
#include "app/services/invoice_service.h"

namespace pharnel {

struct PdfBatchOutcome {
  int written = 0;
  int skipped = 0;    // fetch or write failed
  int remaining = 0;  // left out because the user cancelled
  std::string folder;
};

// `rows` are the window's own copies of the chosen rows (check outcomes included, which the
// PDFs show). Progress runs over 2 x rows: first the details, then the files. `cancelled`
// stops the batch between two steps; what is written stays.
QCoro::Task<PdfBatchOutcome> write_invoice_pdfs(std::shared_ptr<InvoiceService> service, InvoiceList rows,
                                                InvoiceType invoice_type, std::filesystem::path folder,
                                                ProgressCallback on_progress, CancelFlag cancelled);

// The message that ends a batch, as the window shows it.
QString _pdf_batch_summary(const PdfBatchOutcome& outcome);

}  // namespace pharnel
