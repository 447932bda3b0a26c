/*
 * Runs a cancellable background fetch of details for the rows of the last search. A search parks
 * its rows in `_pending`, and a queued call later hands them to `start`, unless a short search or
 * a stop has emptied them meanwhile. Each run carries a number and its own cancel token, so
 * reports of a replaced run are ignored.
 */
#include "app/workspace/detail_prefetcher.h"

#include "app/infrastructure/async_runner.h"
#include "app/workspace/job.h"
#include "app/workspace/search_controller.h"

namespace pharnel {

DetailPrefetcher::DetailPrefetcher(SearchController& controller, QObject* parent)
    : QObject(parent), _controller(controller) {
  qRegisterMetaType<PrefetchReport>();
  // A search shown whole is prefetched once its signals are all out (a short one says so
  // right after the rows).
  connect(&controller, &SearchController::searched, this, [this](const InvoiceList& rows) {
    const auto& choice = _controller.result().choice();
    _pending = rows;
    _pending_type = choice ? choice->invoice_type : InvoiceType::PURCHASE;
    // Queued, so the call runs only after the current signals return; called directly, it would
    // start before `search_short` could clear the rows.
    QMetaObject::invokeMethod(this, &DetailPrefetcher::_start_pending, Qt::QueuedConnection);
  });
  connect(&controller, &SearchController::search_short, this, [this] { _pending.clear(); });
  // The rows it works for are going: a new search, a clear, another company.
  connect(&controller.search_job(), &Job::started, this, &DetailPrefetcher::stop);
  connect(&controller.clear_job(), &Job::started, this, &DetailPrefetcher::stop);
  connect(&controller.company(), &CompanySession::company_changed, this, &DetailPrefetcher::stop);
}

DetailPrefetcher::~DetailPrefetcher() {
  _stop.cancel();
}

void DetailPrefetcher::set_enabled(bool enabled) {
  _enabled = enabled;
  if (!enabled) stop();
}

void DetailPrefetcher::_start_pending() {
  if (_pending.empty()) return;
  // Taken out before `start`, whose first act is a `stop` that clears `_pending`.
  InvoiceList rows = std::move(_pending);
  _pending.clear();
  start(std::move(rows), _pending_type);
}

void DetailPrefetcher::start(InvoiceList rows, InvoiceType invoice_type) {
  // Comes before the checks, so even a call with no rows ends the previous run.
  stop();
  if (!_enabled || rows.empty()) return;
  _stop = CancelToken::make();
  const int run = ++_run;
  auto signal = make_progress_signal();
  connect(signal.get(), &_ProgressSignal::progress, this, [this, run](int stored, int total) {
    if (run == _run) emit progress(stored, total);
  });
  _running = true;
  emit running_changed(true);
  const auto ended = [this, run](const PrefetchReport& report) {
    // If run 1 is replaced by run 2, the late end of run 1 finds 1 != 2 and leaves `_running` true
    // for run 2.
    if (run != _run) return;
    _running = false;
    emit running_changed(false);
    emit finished(report);
  };
  AsyncRunner::instance().submit<PrefetchReport>(
      // The company's manager outlives the run: a tab closes only once its prefetch ended.
      [service = _controller.company().invoices(),
       clock = &_controller.company().session_manager().http_client().rate_limiter(), rows = std::move(rows),
       invoice_type, on_progress = emitter(signal), stop = _stop]() -> QCoro::Task<PrefetchReport> {
        return prefetch_details(*service, *clock, rows, invoice_type, on_progress, stop);
      },
      this, [ended](const PrefetchReport& report) { ended(report); },
      [ended](const QString&) { ended(PrefetchReport{}); });
}

// Only asks: `_running` stays true until the task ends and reports back.
void DetailPrefetcher::stop() {
  _pending.clear();
  _stop.cancel();
}

}  // namespace pharnel
