/*
 * Fills the detail store in the background, one invoice after another, and reports how far it got.
 * It asks the service which details are missing, then waits for a background turn before each
 * request. A failure of one detail is counted and the loop goes on, while a stop or an expired
 * session leaves the loop and becomes a flag in the report.
 */
#include "app/services/detail_prefetch.h"

#include "app/infrastructure/logger.h"
#include "app/utils/errors.h"
#include "app/utils/money.h"

namespace pharnel {
namespace {

const Logger& log() {
  static const Logger logger = get_logger("app.services.detail_prefetch");
  return logger;
}

}  // namespace

QCoro::Task<PrefetchReport> prefetch_details(InvoiceService& service, RateLimiter& limiter,
                                             InvoiceList invoices, InvoiceType invoice_type,
                                             ProgressCallback on_progress, CancelToken stop) {
  PrefetchReport report;
  report.total = static_cast<int>(invoices.size());
  if (!service.keeps_details() || invoices.empty()) co_return report;
  const auto report_progress = [&] {
    if (on_progress) on_progress(report.stored, report.total);
  };
  try {
    QCoro::Task<InvoiceList> looking = service.missing_details(newest_first(std::move(invoices)));
    const InvoiceList missing = co_await looking;
    // With 100 rows and 30 missing, progress starts at 70 of 100. If the store cannot be read, all
    // rows count as missing and it starts at 0.
    report.stored = report.total - static_cast<int>(missing.size());
    report_progress();
    log().info("Prefetch: %d of %d details to fetch", static_cast<int>(missing.size()), report.total);
    for (const InvoicePtr& invoice : missing) {
      co_await limiter.background_turn(stop);
      try {
        // Stored or fetched and stored; the request follows the turn without a pause, so it
        // passes the pacing at once.
        co_await service.get_invoice_detail(invoice, invoice_type);
        ++report.fetched;
        ++report.stored;
      } catch (const UnauthorizedError&) {
        // Passed on to the outer handler; the general catch below would count it as one failed
        // detail and go on asking with an expired session.
        throw;
      } catch (const CancelledError&) {
        throw;
      } catch (const std::exception& error) {
        ++report.failed;
        log().warning("Prefetch: a detail failed and is skipped: %s", error.what());
      }
      report_progress();
    }
  } catch (const CancelledError&) {
    report.stopped = true;
  } catch (const UnauthorizedError&) {
    // The window says so when the user next asks for something; no sign-in from here.
    report.session_expired = true;
  } catch (const std::exception& error) {
    // Reached by errors outside a single fetch, such as one thrown while finding the missing
    // details; the whole run ends and counts one failure.
    ++report.failed;
    log().warning("Prefetch ended: %s", error.what());
  }
  log().info("Prefetch: %d of %d stored (%d fetched, %d failed)%s", report.stored, report.total,
             report.fetched, report.failed,
             report.stopped ? ", stopped" : (report.session_expired ? ", session expired" : ""));
  co_return report;
}

}  // namespace pharnel
