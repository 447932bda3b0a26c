#pragma once
// The work of one company's search window without its widgets: the company, the offer to
// sign in again, the search shown and the jobs. Every job is made here, in the one set, so
// that busy state, the company switch, the clear and closing the window follow it.

#include <QObject>
#include <memory>

#include "app/workspace/company_session.h"
#include "app/workspace/job.h"
#include "app/workspace/search_result.h"
#include "app/workspace/session_recovery.h"

namespace pharnel {

class SearchController : public QObject {
  Q_OBJECT
 public:
  explicit SearchController(std::shared_ptr<CompanySession> company, QObject* parent = nullptr);

  CompanySession& company() { return *_company; }
  SessionRecovery& recovery() { return _recovery; }
  JobSet& jobs() { return _jobs; }
  SearchResult& result() { return _result; }

  // Another company may sign in, the store may be cleared and the window may close without a
  // question only while no job runs.
  bool busy() const { return _jobs.busy(); }

  Job& search_job() { return *_search; }
  // Compares the rows just shown with the last search of their days, and remembers them.
  Job& compare_job() { return *_compare; }
  Job& list_job() { return *_list; }
  Job& detail_job() { return *_detail; }
  Job& check_job() { return *_check; }
  Job& clear_job() { return *_clear; }
  Job& pdf_job() { return *_pdf; }

 private:
  std::shared_ptr<CompanySession> _company;
  SessionRecovery _recovery;
  JobSet _jobs;
  SearchResult _result;
  Job* _search;
  Job* _compare;
  Job* _list;
  Job* _detail;
  Job* _check;
  Job* _clear;
  Job* _pdf;
};

}  // namespace pharnel
