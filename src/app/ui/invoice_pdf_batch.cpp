/*
 * Writes a batch of invoices to PDF files one after another and words the closing message.
 * write_invoice_pdfs first awaits the details of the whole batch, then hands each one to
 * write_one, which exports on a worker and comes back to the loop with success or failure. The
 * outcome's counters record what became of each row, and _pdf_batch_summary turns them into text.
 */
#include "app/ui/invoice_pdf_batch.h"

#include <QString>

#include "app/exporters/invoice_pdf.h"
#include "app/infrastructure/async_runner.h"
#include "app/infrastructure/logger.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger channel = get_logger("app.ui.invoice_pdf_batch");
  return channel;
}

// Writes one file on a worker; false when it could not be written, logged here on the loop.
QCoro::Task<bool> write_one(InvoicePtr detail, std::filesystem::path destination) {
  // The worker hands back the error text instead of throwing; an empty string stands for success.
  auto write = [detail = std::move(detail), destination = std::move(destination)]() -> std::string {
    try {
      export_invoice_pdf(*detail, destination);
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
                                                InvoiceType invoice_type, std::filesystem::path folder,
                                                ProgressCallback on_progress, CancelFlag cancelled) {
  const int total = static_cast<int>(rows.size());
  // Both phases share one scale: with 10 rows, fetching reports 1 to 10 of 20 and writing 11 to 20
  // of 20.
  ProgressCallback on_fetched = [on_progress, total](int done, int) {
    if (on_progress) on_progress(done, 2 * total);
  };
  auto fetching = service->get_detail_slots(rows, invoice_type, on_fetched, cancelled);
  DetailBatch details = co_await fetching;
  PdfBatchOutcome outcome{0, 0, 0, folder.string()};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    InvoicePtr& detail = details.first[i];
    // Cancelling does not leave the loop: every later row is counted as remaining, so the three
    // counters add up to the number of rows.
    if (cancelled && cancelled->load()) {
      ++outcome.remaining;
    } else if (!detail) {
      ++outcome.skipped;
    } else {
      // The detail is this batch's own record; the check outcome comes from the row.
      detail->mst_check_status = rows[i]->mst_check_status;
      detail->mst_check_risky = rows[i]->mst_check_risky;
      detail->mst_check_failed = rows[i]->mst_check_failed;
      auto writing = write_one(detail, folder / invoice_pdf_filename(*detail));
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

QString _pdf_batch_summary(const PdfBatchOutcome& outcome) {
  // The count fills %1 first and the folder goes in last, so a percent sign in the folder's name
  // is not taken for a placeholder.
  QString text = QString("Đã lưu %1 tệp PDF vào thư mục:\n%2")
                     .arg(outcome.written)
                     .arg(QString::fromStdString(outcome.folder));
  if (outcome.skipped > 0) {
    text += QString("\n\nLưu ý: bỏ qua %1 hóa đơn do lỗi khi tải chi tiết hoặc ghi tệp (xem log).")
                .arg(outcome.skipped);
  }
  if (outcome.remaining > 0) {
    text += QString("\n\nĐã hủy: %1 hóa đơn chưa được lưu.").arg(outcome.remaining);
  }
  return text;
}

}  // namespace pharnel
