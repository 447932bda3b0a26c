#pragma once
// The work of one company's search window without its widgets: the company, the offer to
// sign in again, the search shown and the jobs. Every job is made here, in the one set, so
// that busy state, the company switch, the clear and closing the window follow it. Each
// kind of work is a method that starts its job; its outcome comes back as a typed signal,
// and a window only shows it.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/infrastructure/async_runner.h"
#include "app/models/invoice_search.h"
#include "app/services/counterparty_check.h"
#include "app/services/invoice_service.h"
#include "app/workspace/company_session.h"
#include "app/workspace/detail_prefetcher.h"
#include "app/workspace/export_jobs.h"
#include "app/workspace/job.h"
#include "app/workspace/search_result.h"
#include "app/workspace/session_recovery.h"

namespace pharnel {

class SearchController : public QObject {
  Q_OBJECT
 public:
  explicit SearchController(std::shared_ptr<CompanySession> company, QObject* parent = nullptr);

  CompanySession& company() { return *_company; }
  const std::shared_ptr<CompanySession>& shared_company() const { return _company; }
  SessionRecovery& recovery() { return _recovery; }
  JobSet& jobs() { return _jobs; }
  SearchResult& result() { return _result; }
  // Fetches the shown rows' missing details while nobody waits (no job of the set).
  DetailPrefetcher& prefetcher() { return *_prefetcher; }

  // Another company may sign in, the store may be cleared and the window may close without a
  // question only while no job runs.
  bool busy() const { return _jobs.busy(); }

  Job& search_job() { return *_search; }
  // Compares the rows just shown with the last search of their days, and remembers them.
  Job& compare_job() { return *_compare_; }
  Job& list_job() { return *_list; }
  Job& detail_job() { return *_detail; }
  Job& check_job() { return *_check; }
  Job& clear_job() { return *_clear; }
  Job& pdf_job() { return *_pdf; }

  // Searches with `filter`; the rows found become the result shown, searched with `choice`.
  // A whole result is then compared with the last search of its days (when the store
  // remembers), a short one never.
  void search(const InvoiceSearchFilter& filter, const SearchChoice& choice);
  // The list workbook of `rows` at `path` (never over an existing file).
  void export_list(InvoiceList rows, const SearchChoice& choice, const std::string& path);
  // The detail workbook of `rows`: stored details first, the others fetched.
  void export_detail(InvoiceList rows, InvoiceType invoice_type, const std::string& path);
  // One PDF per row of the result at `places` into `folder`, each with the check its row shows.
  void write_pdfs(const std::vector<std::size_t>& places, const std::string& folder);
  // The taxpayer check of the rows at `places`, before it starts: how many codes it asks for.
  MstCheckBatch check_batch(const std::vector<std::size_t>& places) const;
  // Looks up the counterparties of `batch`, made for the rows at `places`; the outcomes
  // become those rows' notes when it is done, if they are still the rows shown.
  void check(MstCheckBatch batch, std::vector<std::size_t> places);
  // Forgets the company's stored details and remembered results; nothing while a job runs.
  void clear_store();

 signals:
  // The rows of a finished search are the result shown now (cash purchases noted).
  void searched(const InvoiceList& rows);
  // The notes of the result's rows changed (a comparison or a check).
  void notes_changed();
  void search_short(const SearchShortfall& shortfall);
  void search_failed(const TaskFailure& failure);
  void comparing();
  // The comparison of the result shown: its marks are in the rows' notes. `compared` false:
  // the store could not be used.
  void compared(const SearchChanges& changes);
  void compare_failed();
  void list_written(const std::string& path);
  void list_failed(const QString& message);
  // (stored, total) before a detail batch asks the portal for the rest.
  void details_stored(int stored, int total);
  // (the path written, invoices skipped).
  void detail_written(const std::pair<std::string, int>& outcome);
  void detail_failed(const TaskFailure& failure);
  void pdfs_written(const PdfBatchOutcome& outcome);
  void pdfs_failed(const TaskFailure& failure);
  // The outcomes are in the rows' notes.
  void checked(const MstCheckCounts& counts);
  void check_failed(const QString& message);
  // (details, remembered records) forgotten.
  void store_cleared(std::pair<int, int> removed);
  void clear_failed(const QString& message);
  // The user stopped `job`: nothing was written or changed by it.
  void cancelled(Job* job);
  // `job` failed because the portal no longer accepts the session; `retry` runs it again
  // once the company is signed in again.
  void session_expired(Job* job, const TaskFailure& failure, std::function<void()> retry);

 private:
  void _compare(const InvoiceSearchFilter& filter, const InvoiceList& rows);
  void _write_pdfs(InvoiceList rows, std::vector<CheckNote> checks, InvoiceType invoice_type,
                   const std::string& folder);
  // A failure of `job`: the session's end is offered a retry, anything else goes to `failed`.
  template <typename Failed>
  FailureHandler _failure_of(Job* job, std::function<void()> retry, Failed failed);

  std::shared_ptr<CompanySession> _company;
  SessionRecovery _recovery;
  JobSet _jobs;
  SearchResult _result;
  Job* _search;
  Job* _compare_;
  Job* _list;
  Job* _detail;
  Job* _check;
  Job* _clear;
  Job* _pdf;
  std::shared_ptr<_ProgressSignal> _stored_signal;
  DetailPrefetcher* _prefetcher;
};

}  // namespace pharnel
