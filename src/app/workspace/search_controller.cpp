#include "app/workspace/search_controller.h"

namespace pharnel {

SearchController::SearchController(std::shared_ptr<CompanySession> company, QObject* parent)
    : QObject(parent),
      _company(std::move(company)),
      _recovery(*_company),
      _search(new Job(_jobs, "search_job")),
      _compare(new Job(_jobs, "compare_job")),
      _list(new Job(_jobs, "list_job")),
      _detail(new Job(_jobs, "detail_job")),
      _check(new Job(_jobs, "check_job")),
      _clear(new Job(_jobs, "clear_job")),
      _pdf(new Job(_jobs, "pdf_job")) {
  // Rows of one company never stay under another's.
  connect(_company.get(), &CompanySession::company_changed, this, [this] { _result.forget(); });
}

}  // namespace pharnel
