/*
 * Starts each kind of work as a run of its own job and turns the outcome into a signal. A search
 * replaces the rows in `_result` and, when complete, leads on to `_compare`. Outcomes that would
 * touch the shown rows carry the generation they began under and leave the rows alone once it has
 * changed. Searches, detail exports and PDF batches also pass a retry through `_failure_of` for an
 * expired session.
 */
#include "app/workspace/search_controller.h"

#include "app/models/invoice_figures.h"
#include "config.h"

namespace pharnel {

// Members are built in the header's order: `_jobs` must precede the jobs, which register with it
// and are its children, and `_prefetcher` comes last because it is handed this controller.
SearchController::SearchController(std::shared_ptr<CompanySession> company, QObject* parent)
    : QObject(parent),
      _company(std::move(company)),
      _recovery(*_company),
      _search(new Job(_jobs, "search_job")),
      _compare_(new Job(_jobs, "compare_job")),
      _list(new Job(_jobs, "list_job")),
      _detail(new Job(_jobs, "detail_job")),
      _check(new Job(_jobs, "check_job")),
      _clear(new Job(_jobs, "clear_job")),
      _pdf(new Job(_jobs, "pdf_job")),
      _stored_signal(make_progress_signal()),
      _prefetcher(new DetailPrefetcher(*this, this)) {
  // Rows of one company never stay under another's.
  connect(_company.get(), &CompanySession::company_changed, this, [this] { _result.forget(); });
  connect(_stored_signal.get(), &_ProgressSignal::progress, this, &SearchController::details_stored);
}

// An expired session with a retry emits `session_expired` in place of the job's own failure
// signal; without a retry, or on any other failure, `failed` runs.
template <typename Failed>
FailureHandler SearchController::_failure_of(Job* job, std::function<void()> retry, Failed failed) {
  return [this, job, retry = std::move(retry), failed](const TaskFailure& failure) {
    if (retry && failure.session_expired()) return emit session_expired(job, failure, retry);
    failed(failure);
  };
}

// The retry keeps copies of the filter and choice, so it repeats this search whatever has been
// chosen since.
void SearchController::search(const InvoiceSearchFilter& filter, const SearchChoice& choice) {
  std::function<void()> again = [this, filter, choice] { search(filter, choice); };
  _search->run<SearchedInvoices>(
      [service = _company->invoices(), filter](const JobContext& context) {
        return service->search_all_checked(filter, DEFAULT_PAGE_SIZE, context.on_progress, context.cancel);
      },
      [this, filter, choice, result = _result.generation()](SearchedInvoices found) {
        // Another company signed in meanwhile forgot the result: these rows are not its rows.
        if (!_result.current(result)) return;
        const InvoiceList& rows = found.invoices;
        RowNotesList notes(rows.size());
        if (choice.invoice_type == InvoiceType::PURCHASE) {  // the rule is about purchases
          const std::vector<bool> cash = cash_purchases_to_review(rows, CASH_PURCHASE_REVIEW_DONG);
          for (std::size_t i = 0; i < notes.size(); ++i) notes[i].cash_review = cash[i];
        }
        // Replacing raises the generation, which makes checks and comparisons still under way for
        // the old rows stale. It comes before `searched` so that its slots already read the new
        // rows from `result()`.
        _result.replace(choice, rows, std::move(notes));
        emit searched(rows);
        // A short result stops here: recording it could make rows that did not arrive look
        // vanished.
        if (found.shortfall) return emit search_short(*found.shortfall);
        _compare(filter, rows);
      },
      _failure_of(_search, again, [this](const TaskFailure& failure) { emit search_failed(failure); }),
      [this] { emit cancelled(_search); });
}

void SearchController::_compare(const InvoiceSearchFilter& filter, const InvoiceList& rows) {
  if (!_company->changes()->remembers()) return;
  // Taken before anyone hears of the comparison: whatever they change after, the outcome
  // belongs to these rows.
  const int result = _result.generation();
  emit comparing();
  // Directly connected slots of `comparing` have already run here, and one of them may have
  // replaced or forgotten the rows.
  if (!_result.current(result)) return;
  _compare_->run<SearchChanges>(
      [service = _company->changes(), filter, rows](const JobContext&) {
        return service->record_search(filter, SearchedInvoices{rows});
      },
      [this, result, rows](SearchChanges changes) {
        // For rows no longer shown neither `compared` nor `compare_failed` follows `comparing`;
        // the job's own `ended` still comes.
        if (!_result.current(result)) return;
        if (!changes.compared) return emit compared(changes);  // the store could not be used
        _result.set_changes(marks_of(changes, rows), changes.vanished);
        emit notes_changed();
        emit compared(changes);
      },
      [this, result](const QString&) {
        if (_result.current(result)) emit compare_failed();
      });
}

// `write_list` gets no cancel token and the run has no cancel handler, so a stop does not cut the
// writing short and its outcome is still reported as written or failed.
void SearchController::export_list(InvoiceList rows, const SearchChoice& choice, const std::string& path) {
  _list->run<std::string>(
      [rows = std::move(rows), choice, path](const JobContext&) {
        return write_list(rows, choice.from_date, choice.to_date, choice.invoice_type, path);
      },
      [this](const std::string& written) { emit list_written(written); },
      [this](const QString& message) { emit list_failed(message); });
}

void SearchController::export_detail(InvoiceList rows, InvoiceType invoice_type, const std::string& path) {
  // The same rows into the same file: what was fetched before an expiry is in the store.
  std::function<void()> again = [this, rows, invoice_type, path] { export_detail(rows, invoice_type, path); };
  _detail->run<std::pair<std::string, int>>(
      [service = _company->invoices(), rows, invoice_type, path,
       on_stored = emitter(_stored_signal)](const JobContext& context) {
        return fetch_and_export_detail(service, rows, invoice_type, path, context.on_progress, on_stored,
                                       context.cancel);
      },
      [this](const std::pair<std::string, int>& outcome) { emit detail_written(outcome); },
      _failure_of(_detail, again, [this](const TaskFailure& failure) { emit detail_failed(failure); }),
      [this] { emit cancelled(_detail); });
}

// Places are resolved to rows and checks at once and in the same order: places {4, 0} give row 4
// with its check, then row 0 with its own.
void SearchController::write_pdfs(const std::vector<std::size_t>& places, const std::string& folder) {
  const SearchChoice choice = _result.choice().value_or(SearchChoice{});
  _write_pdfs(_result.rows_at(places), _result.checks_at(places), choice.invoice_type, folder);
}

// Takes the rows themselves, not their places, because a retry may come after another search, when
// the same places would mean other invoices.
void SearchController::_write_pdfs(InvoiceList rows, std::vector<CheckNote> checks, InvoiceType invoice_type,
                                   const std::string& folder) {
  // No file is written before every detail is in: the same rows again, into the same folder,
  // ask the portal only for the details the store still lacks.
  std::function<void()> again = [this, rows, checks, invoice_type, folder] {
    _write_pdfs(rows, checks, invoice_type, folder);
  };
  // Without a cancel handler a stopped batch still reports through `pdfs_written` or a failure;
  // `cancelled` is not emitted for this job.
  _pdf->run<PdfBatchOutcome>(
      [service = _company->invoices(), rows, checks, invoice_type, folder](const JobContext& context) {
        return write_invoice_pdfs(service, rows, checks, invoice_type, folder, context.on_progress,
                                  context.cancel);
      },
      [this](const PdfBatchOutcome& outcome) { emit pdfs_written(outcome); },
      _failure_of(_pdf, again, [this](const TaskFailure& failure) { emit pdfs_failed(failure); }));
}

MstCheckBatch SearchController::check_batch(const std::vector<std::size_t>& places) const {
  const SearchChoice choice = _result.choice().value_or(SearchChoice{});
  return MstCheckBatch::of(_result.rows_at(places), choice.invoice_type, _result.checks_at(places));
}

// `batch` must come from `check_batch` with the same `places`, since notes are matched by
// position: for places {2, 5}, the first note goes to row 2 and the second to row 5.
void SearchController::check(MstCheckBatch batch, std::vector<std::size_t> places) {
  _check->run<MstCheckBatch>(
      [service = _company->taxpayers(), batch = std::move(batch)](const JobContext& context) {
        return check_counterparties(service, batch, context.on_progress, context.cancel);
      },
      [this, result = _result.generation(), places = std::move(places)](const MstCheckBatch& checked_batch) {
        MstCheckOutcome outcome = apply_mst_check(checked_batch);
        // Rows searched since are other rows: the outcomes stay in the store of checks only.
        if (_result.current(result)) {
          _result.set_checks(places, std::move(outcome.notes));
          emit notes_changed();
        }
        emit checked(outcome.counts);
      },
      [this](const QString& message) { emit check_failed(message); }, [this] { emit cancelled(_check); });
}

// Returns without any signal while a job runs, an earlier clear included. Nothing here touches the
// rows and notes on show.
void SearchController::clear_store() {
  // A comparison still under way would remember the search again after the clear.
  if (busy()) return;
  _clear->run<std::pair<int, int>>([invoices = _company->invoices(), changes = _company->changes()](
                                       const JobContext&) { return clear_company_store(invoices, changes); },
                                   [this](std::pair<int, int> removed) { emit store_cleared(removed); },
                                   [this](const QString& message) { emit clear_failed(message); });
}

}  // namespace pharnel
