#pragma once
// A run for many companies: for each company in turn, the chosen period and types searched
// and the chosen files written into `<folder>/<MST>/`, unattended, at the portal's pace. The
// companies are signed in up front; when a session expires the run asks for one sign-in
// and goes on with the step that failed; a company that fails is skipped with its reason
// and the run goes on with the next. A stop ends the run after the request in flight and
// keeps what is written.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/invoice.h"
#include "app/services/session_manager.h"
#include "app/utils/cancel_token.h"
#include "app/utils/dates.h"
#include "app/workspace/company_session.h"

namespace pharnel {

struct CompanyRunChoice {
  Date from_date;
  Date to_date;
  std::vector<InvoiceType> types;  // at least one
  bool list = true;                // the invoice list workbook
  bool detail = false;             // the product-line workbook
  bool check = false;              // the counterparties' status, shown in the PDFs
  bool pdfs = false;               // one PDF per invoice
  QString folder;                  // each company's files go into <folder>/<MST>/
};

// One row of the end summary.
struct CompanyRunOutcome {
  QString tax_code;
  int invoices = 0;        // found, over the types chosen
  int files = 0;           // written
  int skipped = 0;         // invoices left out of a file (a detail or a PDF that failed)
  QString failure;         // why the company was given up; empty when it ran through
  bool cancelled = false;  // the user stopped the run during this company (or before it)
};

// Where the run is, for its progress line.
struct CompanyRunProgress {
  int company = 0;  // index in the run
  int companies = 0;
  QString tax_code;
  QString step;       // "Tra cứu hóa đơn mua vào", ...
  int done = 0;       // of the step
  int total = 0;      // of the step (0 when unknown)
  QString time_left;  // of the whole run
};

class CompanyRun : public QObject {
  Q_OBJECT
 public:
  // Makes the company's services and store over its signed-in manager.
  using CompanyFactory = std::function<std::shared_ptr<CompanySession>(SessionManager&)>;
  CompanyRun(CompanyRunChoice choice, CompanyFactory make_company, QObject* parent = nullptr);
  ~CompanyRun() override;

  // A company signed in up front, run in the order added.
  void add_company(std::unique_ptr<SessionManager> manager, const QString& tax_code);
  // A company that could not be signed in: it appears in the summary as failed with `reason`.
  void add_failed_company(const QString& tax_code, const QString& reason);

  void start();
  // Stops after the request in flight; what is written stays, the rest appears as stopped.
  void cancel();
  // The answer to `sign_in_needed`: the company's manager is signed in again (true), or the
  // user gave up (false: the company fails and the run goes on).
  void signed_in_again(bool signed_in);

  bool running() const { return _running; }
  const CompanyRunChoice& choice() const { return _choice; }
  const std::vector<CompanyRunOutcome>& outcomes() const { return _outcomes; }

 signals:
  void progress(const CompanyRunProgress& where);
  // The portal stopped accepting `tax_code`'s session: sign `manager` in again, then answer
  // with `signed_in_again`.
  void sign_in_needed(const QString& tax_code, SessionManager& manager);
  void finished();

 private:
  enum class Step { SEARCH, CHECK, LIST, DETAIL, PDFS, DONE };
  struct Company;

  void _next();
  void _run_step();
  void _step_done();
  void _fail_company(const QString& reason);
  Step _following(Step step) const;
  QString _step_text(Step step) const;
  void _report(int done, int total);
  int _units_total() const;

  CompanyRunChoice _choice;
  CompanyFactory _make_company;
  std::vector<std::unique_ptr<Company>> _companies;
  std::vector<CompanyRunOutcome> _outcomes;
  std::size_t _current = 0;
  std::size_t _type_index = 0;
  Step _step = Step::SEARCH;
  int _units_done = 0;
  bool _running = false;
  bool _waiting_for_sign_in = false;
  CancelToken _cancel;
  std::chrono::steady_clock::time_point _started;
};

}  // namespace pharnel

Q_DECLARE_METATYPE(pharnel::CompanyRunProgress)
