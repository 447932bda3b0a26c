/*
 * Coroutines that move file writing to a worker thread through `run_blocking` and await the
 * result. Those that need details get them from the invoice service first, then write. Arguments
 * are taken by value and moved into the worker's lambda, so the caller's copies may go while the
 * job runs. The PDF batch absorbs the failure of a single file, while the single-file writers
 * leave exceptions uncaught.
 */
#include "app/workspace/export_jobs.h"

#include "app/exporters/excel_exporter.h"
#include "app/exporters/invoice_pdf.h"
#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"
#include "config.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.workspace.export_jobs");
  return channel;
}

// Writes one file on a worker; false when it could not be written, logged here on the loop.
QCoro::Task<bool> write_one(InvoicePtr detail, CheckNote check, std::filesystem::path destination) {
  auto write = [detail = std::move(detail), check = std::move(check),
                destination = std::move(destination)]() -> std::string {
    // An exception becomes a message here, so one bad PDF costs its own row and not the batch.
    try {
      export_invoice_pdf(*detail, destination, check);
      return {};
    } catch (const std::exception& error) {
      return error.what();
    }
  };
  auto writing = run_blocking(std::move(write));
  const std::string failure = co_await writing;
  if (!failure.empty()) log().warning("PDF not written, skipping: %s", failure);
  co_return failure.empty();
}

}  // namespace

QCoro::Task<PdfBatchOutcome> write_invoice_pdfs(std::shared_ptr<InvoiceService> service, InvoiceList rows,
                                                std::vector<CheckNote> checks, InvoiceType invoice_type,
                                                std::filesystem::path folder, ProgressCallback on_progress,
                                                CancelToken cancel) {
  // Guarantees a check for each row: missing ones become default notes, surplus ones are dropped,
  // and `checks[i]` below stays in range.
  checks.resize(rows.size());
  const int total = static_cast<int>(rows.size());
  // The fetch is the first half of the bar, so its own total is ignored. With 3 rows, fetching
  // reports 1/6 to 3/6 and the files 4/6 to 6/6.
  ProgressCallback on_fetched = [on_progress, total](int done, int) {
    if (on_progress) on_progress(done, 2 * total);
  };
  auto fetching = service->get_detail_slots(rows, invoice_type, on_fetched, cancel);
  DetailBatch details = co_await fetching;
  PdfBatchOutcome outcome{0, 0, 0, folder.string()};
  // Slots line up with the rows, a null one meaning no detail was obtained. Files are written one
  // at a time.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const InvoicePtr& detail = details.first[i];
    // Tested before the slot, and the loop goes on after a cancel, so written, skipped and
    // remaining add up to the rows. With 5 rows, 1 written and 1 skipped before the cancel,
    // remaining ends at 3.
    if (cancel.cancelled()) {
      ++outcome.remaining;
    } else if (!detail) {
      ++outcome.skipped;
    } else {
      auto writing = write_one(detail, checks[i], folder / invoice_pdf_filename(*detail));
      if (co_await writing) {
        ++outcome.written;
      } else {
        ++outcome.skipped;
      }
    }
    if (on_progress) on_progress(total + static_cast<int>(i) + 1, 2 * total);
  }
  co_return outcome;
}

QCoro::Task<std::string> write_list(InvoiceList rows, Date from_date, Date to_date, InvoiceType invoice_type,
                                    std::string path) {
  // Named locals: g++ 12 destroys a capturing lambda built inside a co_await operand twice.
  auto write = [rows = std::move(rows), from_date, to_date, invoice_type, path = std::move(path)] {
    return export_invoice_list_to_excel(rows, from_date, to_date, invoice_type, path);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

QCoro::Task<std::string> write_vat_summary(InvoiceList rows, VatSummaryChoice choice, std::string path) {
  // Named locals: g++ 12 destroys a capturing lambda built inside a co_await operand twice.
  auto write = [rows = std::move(rows), choice, path = std::move(path)] {
    return export_vat_summary_to_excel(rows, choice, path);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

QCoro::Task<std::pair<std::string, int>> fetch_and_export_detail(
    std::shared_ptr<InvoiceService> service, InvoiceList rows, InvoiceType invoice_type, std::string path,
    ProgressCallback on_progress, ProgressCallback on_stored, CancelToken cancel) {
  auto counting = service->count_stored(rows);
  const int stored = co_await counting;
  // Must stay ahead of the fetch, which moves `rows` away. `on_stored` is called without a check,
  // so callers have to supply one.
  if (stored > 0) on_stored(stored, static_cast<int>(rows.size()));
  auto fetching = service->get_details_for_all(std::move(rows), invoice_type, std::move(on_progress),
                                               DETAIL_FETCH_CONCURRENCY, cancel);
  // Holds the details in `first` and the number skipped in `second`; moving `first` into the
  // writer leaves the count intact for the return value.
  DetailBatch batch = co_await fetching;
  // A cancel during the last answers writes no workbook either.
  cancel.throw_if_cancelled();
  auto write = [details = std::move(batch.first), path = std::move(path)] {
    return export_invoice_detail_to_excel(details, path);
  };
  auto writing = run_blocking(std::move(write));
  std::string written = co_await writing;
  co_return std::pair<std::string, int>{std::move(written), batch.second};
}

// Unlike `write_one`, it catches nothing and returns the path the exporter gives.
QCoro::Task<std::string> write_pdf(InvoicePtr detail, CheckNote check, std::string path) {
  auto write = [detail = std::move(detail), check = std::move(check), path = std::move(path)] {
    return export_invoice_pdf(*detail, path, check);
  };
  auto writing = run_blocking(std::move(write));
  co_return co_await writing;
}

// Strictly in sequence: if clearing the details throws, the remembered results are not touched.
QCoro::Task<std::pair<int, int>> clear_company_store(std::shared_ptr<InvoiceService> invoices,
                                                     std::shared_ptr<ChangeService> changes) {
  auto clearing = invoices->clear_store();
  const int details = co_await clearing;
  auto forgetting = changes->forget();
  const int remembered = co_await forgetting;
  co_return std::pair<int, int>{details, remembered};
}

}  // namespace pharnel
